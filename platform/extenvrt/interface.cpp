// The exported functions: they check their arguments and let no exception out.
#include <extenvrt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "extenvrt/runtime.h"

using namespace extenvrt;

namespace {

constexpr std::pair<int, const char*> kTexts[] = {
    {EE_BAD_BODY, "The body of the external procedure is not valid."},
    {EE_BAD_OPTION, "The external procedure has an option that is not valid."},
    {EE_BAD_ARG_LIST, "The argument list of the external procedure is not valid."},
    {EE_UNKNOWN_KEY, "The definition of the external procedure has an unknown keyword."},
    {EE_PARSE_ERROR, "The definition of the external procedure cannot be parsed."},
};

// Made by ee_init and removed by ee_fini or ee_exit. The functions that take no handle work on it;
// the loader receives the same pointer as its handle in create_loader.
an_ee_runtime* the_runtime = nullptr;

// 0 when there is a runtime and `work` returns true.
template <typename Work>
int Attempt(an_ee_handle runtime, Work work) {
  try {
    // The null test comes first, so `work` may use the runtime without testing it again.
    return runtime != nullptr && work() ? 0 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// The pointer is cleared before the destructor runs, and a second call deletes null, which does
// nothing.
void EndRuntime() { delete std::exchange(the_runtime, nullptr); }

}  // namespace

int ee_init(int version, const a_language_loader* loader) {
  if (the_runtime != nullptr || version != EE_INTERFACE_VERSION || loader == nullptr) return -1;
  the_runtime = new (std::nothrow) an_ee_runtime(*loader);
  return the_runtime != nullptr ? 0 : -1;
}

int ee_set_type_map(int type, const char* letter) {
  return Attempt(the_runtime, [&] {
    // Setting a type again replaces its letter. The form travels with the login, so changes after
    // ee_connect do not reach the server.
    the_runtime->signature_form().letters[type] = letter;
    return true;
  });
}

int ee_set_return_separator(int separator) {
  if (the_runtime == nullptr) return -1;
  the_runtime->signature_form().return_separator = separator;
  return 0;
}

int ee_set_arg_separator(int separator) {
  if (the_runtime == nullptr) return -1;
  the_runtime->signature_form().argument_separator = separator;
  return 0;
}

int ee_connect(const char* server, const char* database, const char* user, const char* password) {
  return Attempt(the_runtime,
                 [&] { return the_runtime->Connect(server, database, user, password); });
}

int ee_mainloop() {
  return Attempt(the_runtime, [] { return the_runtime->Serve(); });
}

int ee_fini() {
  // Read before EndRuntime destroys the runtime that holds it.
  const int status = the_runtime != nullptr ? the_runtime->final_status() : -1;
  EndRuntime();
  return status;
}

void ee_exit() {
  // The result is ignored on purpose: the runtime has to end even if the server cannot be told.
  Attempt(the_runtime, [] {
    the_runtime->AnnounceExit();
    return true;
  });
  EndRuntime();
}

int ee_force_exit(an_ee_handle runtime) {
  if (runtime == nullptr) return -1;
  runtime->StopAfterCall();
  return 0;
}

int ee_get_args(an_ee_handle runtime, SQLDA** descriptor, int count, int has_return,
                const int* types) {
  const int result = Attempt(runtime, [&] {
    // Any nonzero has_return adds one variable: a count of 2 makes 3, the last for the return
    // value. A negative count is turned down below before `variables` is used.
    const size_t variables = static_cast<size_t>(count) + (has_return != 0);
    return count >= 0 && runtime->BindArguments(count, {types, variables});
  });
  *descriptor = result == 0 ? runtime->descriptor() : nullptr;
  return result;
}

SQLDA* ee_get_descriptor(an_ee_handle runtime) {
  return runtime != nullptr ? runtime->descriptor() : nullptr;
}

int ee_set_output(an_ee_handle runtime) {
  return Attempt(runtime, [&] { return runtime->KeepOutput(); });
}

int ee_set_error(an_ee_handle runtime, const char* text) {
  return Attempt(runtime, [&] {
    runtime->SetError(text);
    return true;
  });
}

size_t ee_write_string(an_ee_handle runtime, const char* text, size_t length) {
  const auto write = [&] { return runtime->Send(Kind::kOutput, {text, length}); };
  // An empty text returns 0 even when it was queued, so 0 proves a failure only for a nonzero
  // length.
  return Attempt(runtime, write) == 0 ? length : 0;
}

int ee_execute(an_ee_handle runtime, const char* statement) {
  return Attempt(runtime, [&] { return runtime->Send(Kind::kExecute, statement); });
}

int ee_execute_any(an_ee_handle runtime, const char* query, int count, char* const* buffers,
                   const size_t* sizes) {
  return Attempt(runtime, [&] {
    const FieldView request[] = {query};
    const auto row = runtime->Ask(Kind::kQuery, request);
    // Too few columns fail before any buffer is written; surplus columns are ignored.
    if (!row || std::ssize(*row) < count) return false;
    for (int i = 0; i < count; ++i) {
      const Field& column = (*row)[i];
      // The size includes the terminator: a buffer of 5 gets "data" from "database". A zero byte
      // in the column also ends the text.
      std::snprintf(buffers[i], sizes[i], "%s", column ? column->c_str() : "");
    }
    return true;
  });
}

uint64_t ee_get_conn(an_ee_handle runtime) {
  return runtime != nullptr ? runtime->connection() : 0;
}

char* ee_get_class(an_ee_handle runtime, const char* name) {
  // Declared outside the lambda so that it is still NULL if Attempt catches an exception or finds
  // no runtime.
  char* code = nullptr;
  Attempt(runtime, [&] {
    const FieldView request[] = {name};
    const auto answer = runtime->Ask(Kind::kGetCode, request);
    // strdup takes its memory from malloc, which is what ee_free needs. An answer without fields
    // or with NULL in front leaves `code` NULL.
    if (answer && !answer->empty() && answer->front()) code = strdup(answer->front()->c_str());
    return true;
  });
  return code;
}

int ee_get_string(int code, char* buffer, size_t size) {
  const auto* row = std::ranges::find(kTexts, code, &std::pair<int, const char*>::first);
  // A size of 0 has no room even for the terminator, so it counts as a failure.
  if (row == std::end(kTexts) || size == 0) return -1;
  std::snprintf(buffer, size, "%s", row->second);
  return 0;
}

// malloc(0) may return null, which callers would take for a lack of memory; hence at least one
// byte.
void* ee_malloc(size_t size) { return std::malloc(std::max<size_t>(size, 1)); }
void ee_free(void* block) { std::free(block); }
