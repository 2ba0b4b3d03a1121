/*
 * Parses option text into a linked list of C records, looks values up in it and frees it.
 * Appending goes through a pointer to the last link, which keeps the order of the text. Even a
 * partly built list passes to its owner before the result is judged, so failures free and wipe it
 * the same way as success does.
 */
#include "crypto/options.h"

#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/memory/allocate.h"
#include "base/text/ascii.h"
#include "base/text/wipe.h"

namespace admintool {
namespace {

// Links a new record in at `end`, which then stands for that record's own end.
bool Append(a_qdci_user_option**& end, std::string_view name, const std::string& value) {
  void* block = ut_alloc(sizeof(a_qdci_user_option));
  if (block == nullptr) return false;
  // Linked in before its strings are checked, so that a record with a failed copy is still freed
  // with the list.
  auto* option = *end = new (block)
      a_qdci_user_option{ut_strndup(name.data(), name.size()), ut_strdup(value.c_str())};
  end = &option->next;
  return option->opt_name != nullptr && option->opt_value != nullptr;
}

a_parse_ret ParsePairs(std::string_view scan, a_qdci_user_option** end,
                       std::string_view& last_key) {
  std::string value;
  // Declared after `value`, and so destroyed before it, while the string still exists.
  const ScopedWipe wipe(value);
  while (true) {
    std::optional<std::string_view> key;
    // PARSE_OK without a key is the normal end of the text.
    if (const a_parse_ret result = ParseKeyValueNextKey(scan, key); result != PARSE_OK || !key) {
      return result;
    }
    // Noted before the value is parsed, so that a bad value is reported under its own key.
    last_key = *key;
    const a_parse_ret result =
        ParseKeyValueNextValue(scan, value, /*has_suboptions=*/true, /*is_start=*/false);
    if (result != PARSE_OK) return result;
    if (!Append(end, *key, value)) return PARSE_NO_MEM;
  }
}

}  // namespace

const char* _QDCI_getOption(a_qdci_user_option* options, const char* name) {
  for (a_qdci_user_option* option = options; option != nullptr; option = option->next) {
    if (option->opt_name != nullptr && EqualsIgnoreCase(option->opt_name, name)) {
      option->used = true;
      return option->opt_value;
    }
  }
  return nullptr;
}

const char* _QDCI_getOption(a_qdci_user_option* options, const char* const* names) {
  for (; *names != nullptr; ++names) {
    // The order of the names decides, not that of the options.
    if (const char* value = _QDCI_getOption(options, *names)) return value;
  }
  return nullptr;
}

bool OptionEquals(a_qdci_user_option* options, const char* name, std::string_view value) {
  const char* given = _QDCI_getOption(options, name);
  return given != nullptr && EqualsIgnoreCase(given, value);
}

void FreeQDCIOptions(a_qdci_user_option* options) {
  while (options != nullptr) {
    char* value = const_cast<char*>(options->opt_value);
    // Must precede the free; explicit_bzero is not optimized away as a plain memset could be.
    if (value != nullptr) explicit_bzero(value, std::strlen(value));
    ut_free(value);
    ut_free(const_cast<char*>(options->opt_name));
    // Moves `options` on to the next record before the current one is freed.
    ut_free(std::exchange(options, options->next));
  }
}

a_parse_ret ParseQDCIOptionString(std::string_view string, QdciOptions& options,
                                  std::string* failed_key) {
  a_qdci_user_option* first = nullptr;
  std::string_view last_key;
  const a_parse_ret result = ParsePairs(string, &first, last_key);
  options.reset(first);
  if (result != PARSE_OK) options.reset();
  if (failed_key != nullptr) *failed_key = result != PARSE_OK ? last_key : std::string_view();
  return result;
}

}  // namespace admintool
