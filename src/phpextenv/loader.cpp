#include "phpextenv/loader.h"

#include <extenvrt.h>
#include <sqldef.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "phpextenv/request.h"
#include "phpextenv/sapi.h"

namespace admintool::php {
namespace {

struct TypeLetter {
  int type;
  const char* letter;
};

constexpr int kEveryOtherType = 0;
constexpr TypeLetter kTypeMap[] = {
    {DT_BIT, "B"},   {DT_TINYINT, "I"}, {DT_SMALLINT, "I"}, {DT_UNSSMALLINT, "I"},
    {DT_INT, "I"},   {DT_UNSINT, "D"},  {DT_BIGINT, "D"},   {DT_UNSBIGINT, "D"},
    {DT_FLOAT, "D"}, {DT_DOUBLE, "D"},  {DT_DECIMAL, "D"},  {kEveryOtherType, "S"},
};

zval Exec;  // borrowed from the frame of quendra_extenv_start
bool _running = false;

void* create_loader(an_ee_handle runtime) {
  host::DisarmLazySuperglobals();
  host::Deactivate();  // the host's own request, while its own table is still in place
  EeHandle = runtime;
  InstallSapi();
  host::SetSetting("error_reporting", "-1");
  host::SetSetting("html_errors", "0");
  host::SetSetting("register_argc_argv", "0");
  ResetRequest();
  return reinterpret_cast<void*>(1);
}

int free_loader(void* /*loader*/) {
  RestoreSapi();
  SG(request_info).no_headers = true;
  EeHandle = nullptr;
  return 0;
}

// True when the function returns something that counts as the integer 0.
bool CallExec(const char* method_signature) {
  zval argument;
  zval result;
  ZVAL_STRING(&argument, method_signature);
  ZVAL_UNDEF(&result);
  const bool succeeded =
      call_user_function(nullptr, nullptr, &Exec, &result, 1, &argument) == SUCCESS &&
      Z_TYPE(result) > IS_NULL && zval_get_long(&result) == 0;
  zval_ptr_dtor(&result);
  zval_ptr_dtor(&argument);
  return !host::SettleException() && succeeded;
}

// What a page left in an output buffer belongs to that page, not to the next one.
bool FlushOutputBuffers(int level_before) {
  while (php_output_get_level() > level_before && php_output_end() == SUCCESS) continue;
  return !host::SettleException();
}

int qd_extenv_execute(void* /*loader*/, const char* method_signature) {
  StartRequest(nullptr);
  const uint32_t last_php_function = host::MarkFunctions();
  const int output_level = php_output_get_level();

  const bool succeeded = CallExec(method_signature);
  const bool flushed = FlushOutputBuffers(output_level);

  // Before the functions go, since one of them may be registered to run at this moment.
  sapi_send_headers();
  const bool sent = !host::SettleException();
  host::RemoveFunctionsAfter(last_php_function);
  ResetRequest();
  host::DeleteUploadedFiles();
  return succeeded && flushed && sent ? 0 : -1;
}

// PHP code runs on the runtime's one thread, and to its end.
int interrupt(void* /*loader*/) { return 0; }
int set_thread(void* /*loader*/, void* /*thread*/) { return 0; }

bool Connect(const Login& login) {
  static constexpr a_language_loader kLoader = {create_loader, free_loader, qd_extenv_execute,
                                                interrupt, set_thread};
  const auto map = [](const TypeLetter& row) { return ee_set_type_map(row.type, row.letter) >= 0; };
  if (ee_init(EE_INTERFACE_VERSION, &kLoader) < 0 || !std::ranges::all_of(kTypeMap, map)) {
    return false;
  }
  ee_set_return_separator(-1);
  ee_set_arg_separator(0);
  return ee_connect(login.server, login.database, login.user, login.password) >= 0;
}

}  // namespace

std::optional<int> RunRuntime(const zval& exec, const Login& login) {
  if (_running) return std::nullopt;  // from inside a call; failing below would end the runtime
  Exec = exec;
  SG(request_info).no_headers = true;
  if (!Connect(login)) {
    ee_fini();
    return std::nullopt;
  }

  _running = true;
  const int loop_result = ee_mainloop();
  RestoreSapi();
  const int status = ee_fini();
  _running = false;
  if (loop_result < 0) std::exit(EXIT_FAILURE);
  return status >= 0 ? std::optional(status) : std::nullopt;
}

void AbandonRuntime() {
  if (!_running) return;
  ee_exit();
  EeHandle = nullptr;
  _running = false;
  sleep(1);  // the server hears of the exit before it sees the process end
}

}  // namespace admintool::php
