// The module's entry and the functions that it offers to PHP code.
#include "phpextenv/host.h"

#include <extenvrt.h>
#include <ext/standard/info.h>

#include <new>
#include <string_view>
#include <utility>

#include "phpextenv/loader.h"
#include "phpextenv/request.h"
#include "phpextenv/sapi.h"
#include "phpextenv/values.h"

namespace admintool::php {
namespace {

// The arguments of a PHP function, counted from 1. They belong to the host's frame.
class Parameters {
 public:
  explicit Parameters(zend_execute_data* frame) : frame_(frame) {}

  // Checks the count, with a warning where the host's own check would throw, and converts the
  // first `texts` arguments to strings.
  bool Expect(uint32_t count, uint32_t texts) const {
    if (ZEND_CALL_NUM_ARGS(frame_) != count) {
      zend_error(E_WARNING, "Wrong parameter count for %s()", get_active_function_name());
      return false;
    }
    for (uint32_t position = 1; position <= texts; ++position) {
      if (!try_convert_to_string(at(position))) return false;
    }
    return true;
  }

  zval* at(uint32_t position) const { return ZEND_CALL_ARG(frame_, position); }
  const char* c_str(uint32_t position) const { return Z_STRVAL_P(at(position)); }
  std::string_view text(uint32_t position) const {
    return {c_str(position), Z_STRLEN_P(at(position))};
  }

 private:
  zend_execute_data* frame_;
};

PHP_FUNCTION(quendra_extenv_start) {
  const Parameters in(execute_data);
  if (!in.Expect(5, 5)) return;
  const auto status = RunRuntime(*in.at(1), {in.c_str(2), in.c_str(3), in.c_str(4), in.c_str(5)});
  if (!status) RETURN_FALSE;
  RETURN_LONG(*status);
}

PHP_FUNCTION(quendra_extenv_get_conn) {
  if (!Parameters(execute_data).Expect(0, 0) || EeHandle == nullptr) return;
  if (const uint64_t connection = ee_get_conn(EeHandle)) RETURN_LONG(connection);
}

PHP_FUNCTION(quendra_extenv_get_code) {
  const Parameters in(execute_data);
  if (!in.Expect(1, 1) || EeHandle == nullptr) return;
  if (char* code = ee_get_class(EeHandle, in.c_str(1))) {
    RETVAL_STRING(code);
    ee_free(code);
  }
}

PHP_FUNCTION(quendra_extenv_get_args) {
  const Parameters in(execute_data);
  if (!in.Expect(3, 1)) return;
  FetchArguments(in.text(1), zval_get_long(in.at(2)), zend_is_true(in.at(3)), return_value);
}

PHP_FUNCTION(quendra_extenv_set_output) {
  const Parameters in(execute_data);
  if (!in.Expect(1, 0)) return;
  convert_to_array(in.at(1));
  if (const auto result = StoreOutput(Z_ARR_P(in.at(1)))) RETURN_LONG(*result);
}

PHP_FUNCTION(quendra_extenv_set_error) {
  const Parameters in(execute_data);
  if (in.Expect(1, 1) && EeHandle != nullptr) ee_set_error(EeHandle, in.c_str(1));
}

PHP_FUNCTION(quendra_extenv_get_error) {
  const Parameters in(execute_data);
  if (!in.Expect(1, 0)) return;
  const zend_long code = zval_get_long(in.at(1));
  char text[1024];
  if (std::in_range<int>(code) && ee_get_string(static_cast<int>(code), text, sizeof text) == 0) {
    RETURN_STRING(text);
  }
}

PHP_FUNCTION(quendra_extenv_log_error) {
  const Parameters in(execute_data);
  if (in.Expect(1, 1)) LogText(in.c_str(1), in.text(1).size());
}

qd_server_context* NewServerContext(const Parameters& in) try {
  return new qd_server_context(in.text(1), in.text(2), in.text(3), in.text(4), in.text(5));
} catch (const std::bad_alloc&) {
  zend_throw_error(nullptr, "There is not enough memory for the HTTP request");
  return nullptr;
}

PHP_FUNCTION(quendra_extenv_start_http) {
  const Parameters in(execute_data);
  // Outside the runtime the request is the host's own, and its table cannot read ours.
  if (!in.Expect(5, 5) || EeHandle == nullptr) return;
  if (qd_server_context* context = NewServerContext(in)) StartRequest(context);
}

PHP_FUNCTION(quendra_extenv_force_exit) {
  if (!Parameters(execute_data).Expect(0, 0)) return;
  sapi_send_headers();
  if (EeHandle != nullptr) ResetRequest();  // otherwise the request is the host's own
  ee_force_exit(EeHandle);
}

// The macros below hold their own commas and braces.
// clang-format off
#define PARAMETERS(function, count, ...) \
  ZEND_BEGIN_ARG_INFO_EX(function##_parameters, 0, 0, count) __VA_ARGS__ ZEND_END_ARG_INFO()
#define ARG(name) ZEND_ARG_INFO(0, name)
#define FUNCTION(function) PHP_FE(quendra_extenv_##function, function##_parameters)

PARAMETERS(start, 5, ARG(exec) ARG(eng) ARG(dbn) ARG(uid) ARG(pwd))
PARAMETERS(get_conn, 0)
PARAMETERS(get_code, 1, ARG(filename))
PARAMETERS(get_args, 3, ARG(types) ARG(argc) ARG(has_return))
PARAMETERS(set_output, 1, ARG(values))
PARAMETERS(set_error, 1, ARG(text))
PARAMETERS(get_error, 1, ARG(code))
PARAMETERS(log_error, 1, ARG(text))
PARAMETERS(start_http, 5, ARG(method) ARG(url) ARG(version) ARG(headers) ARG(body))
PARAMETERS(force_exit, 0)

const zend_function_entry quendra_extenv_functions[] = {
    FUNCTION(start)
    FUNCTION(get_conn)
    FUNCTION(get_code)
    FUNCTION(get_args)
    FUNCTION(set_output)
    FUNCTION(set_error)
    FUNCTION(get_error)
    FUNCTION(log_error)
    FUNCTION(start_http)
    FUNCTION(force_exit)
    PHP_FE_END
};
// clang-format on

PHP_MINIT_FUNCTION(quendra_extenv) {
  REGISTER_LONG_CONSTANT("QUENDRA_EE_BAD_BODY", EE_BAD_BODY, CONST_PERSISTENT);
  REGISTER_LONG_CONSTANT("QUENDRA_EE_BAD_OPTION", EE_BAD_OPTION, CONST_PERSISTENT);
  REGISTER_LONG_CONSTANT("QUENDRA_EE_BAD_ARG_LIST", EE_BAD_ARG_LIST, CONST_PERSISTENT);
  REGISTER_LONG_CONSTANT("QUENDRA_EE_UNKNOWN_KEY", EE_UNKNOWN_KEY, CONST_PERSISTENT);
  REGISTER_LONG_CONSTANT("QUENDRA_EE_PARSE_ERROR", EE_PARSE_ERROR, CONST_PERSISTENT);
  constexpr uint32_t kPassword = 4;
  host::MarkParameterSensitive("quendra_extenv_start", kPassword);
  SG(rfc1867_uploaded_files) = nullptr;
  return SUCCESS;
}

PHP_MSHUTDOWN_FUNCTION(quendra_extenv) {
  const bool abandoned = EeHandle != nullptr;
  AbandonRuntime();
  host::DeleteUploadedFiles();
  if (abandoned) ResetRequest();  // otherwise any server context is the host's own
  RestoreSapi();
  return SUCCESS;
}

PHP_MINFO_FUNCTION(quendra_extenv) {
  static constexpr const char* kLabels[] = {"Server product", "Server version", "Server name",
                                            "Database name", "Connection user"};
  php_info_print_table_start();
  php_info_print_table_header(2, "Quendra External Environment support", "enabled");
  const auto row = QueryServer(
      "select property( 'ProductName' ), property( 'ProductVersion' ), property( 'Name' ), "
      "db_property( 'Name' ), CURRENT_USER",
      {256, 256, 256, 256, 256});
  for (size_t i = 0; row && i < row->size(); ++i) {
    php_info_print_table_row(2, kLabels[i], (*row)[i].c_str());
  }
  php_info_print_table_end();
  DISPLAY_INI_ENTRIES();
}

zend_module_entry quendra_extenv_module_entry = {
    STANDARD_MODULE_HEADER,
    "quendra_extenv",
    quendra_extenv_functions,
    PHP_MINIT(quendra_extenv),
    PHP_MSHUTDOWN(quendra_extenv),
    nullptr,  // request start-up
    nullptr,  // request shut-down
    PHP_MINFO(quendra_extenv),
    NO_VERSION_YET,
    STANDARD_MODULE_PROPERTIES,
};

}  // namespace

ZEND_GET_MODULE(quendra_extenv)

}  // namespace admintool::php
