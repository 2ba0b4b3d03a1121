#include "phpextenv/host.h"

#include <zend_attributes.h>
#include <zend_closures.h>
#include <zend_exceptions.h>
#include <zend_extensions.h>
#include <ext/standard/basic_functions.h>

extern "C" {
#include <rfc1867.h>
}

#include <cstring>

#if PHP_MAJOR_VERSION != 8 || PHP_MINOR_VERSION != 2 || defined(ZTS)
#error "This file knows the insides of PHP 8.2 without thread safety only."
#endif

namespace admintool::php::host {
namespace {

template <typename T>
T* Find(const HashTable* table, std::string_view name) {
  return static_cast<T*>(zend_hash_str_find_ptr(table, name.data(), name.size()));
}

// Visits the pointers in a table.
template <typename T, typename Visit>
void ForEach(HashTable* table, Visit visit) {
  zval* entry = nullptr;
  ZEND_HASH_FOREACH_VAL(table, entry) { visit(*static_cast<T*>(Z_PTR_P(entry))); }
  ZEND_HASH_FOREACH_END();
}

template <typename Visit>
void ForEachObject(Visit visit) {
  for (uint32_t handle = 1; handle < EG(objects_store).top; ++handle) {
    zend_object* object = EG(objects_store).object_buckets[handle];
    if (IS_OBJ_VALID(object)) visit(*object);
  }
}

// An open php://input points at the body without owning it, so it goes first.
void CloseRequestBody() {
  if (SG(request_info).request_body == nullptr) return;
  ForEach<zend_resource>(&EG(regular_list), [](zend_resource& resource) {
    if (resource.type != php_file_le_stream()) return;
    const auto* stream = static_cast<php_stream*>(resource.ptr);
    if (std::strcmp(stream->ops->label, "Input") == 0) zend_list_close(&resource);
  });
  php_stream_close(SG(request_info).request_body);
  SG(request_info).request_body = nullptr;
}

// Compiled code remembers the address of each function that it has called.
void ForgetCallees(const zend_function& function) {
  if (function.type != ZEND_USER_FUNCTION) return;
  const zend_op_array& code = function.op_array;
  if (ZEND_MAP_PTR(code.run_time_cache) != nullptr) {
    const size_t reserved = zend_op_array_extension_handles * sizeof(void*);
    if (auto* cache = reinterpret_cast<char*>(RUN_TIME_CACHE(&code))) {
      std::memset(cache + reserved, 0, code.cache_size - reserved);
    }
  }
  for (uint32_t i = 0; i < code.num_dynamic_func_defs; ++i) {
    ForgetCallees(*reinterpret_cast<const zend_function*>(code.dynamic_func_defs[i]));
  }
}

void ForgetAllCallees() {
  ForEach<zend_function>(EG(function_table), ForgetCallees);
  ForEach<zend_class_entry>(EG(class_table), [](zend_class_entry& type) {
    if (type.type == ZEND_USER_CLASS) ForEach<zend_function>(&type.function_table, ForgetCallees);
  });
  ForEachObject([](zend_object& object) {
    if (object.ce == zend_ce_closure) ForgetCallees(*zend_get_closure_method_def(&object));
  });
}

bool HasAutoloaders() {
  auto* list_them = Find<zend_function>(EG(function_table), "spl_autoload_functions");
  if (list_them == nullptr) return true;  // disabled by a setting, so there is no telling
  zval list;
  zend_call_known_function(list_them, nullptr, nullptr, &list, 0, nullptr, nullptr);
  const bool any = Z_TYPE(list) == IS_ARRAY && zend_hash_num_elements(Z_ARR(list)) != 0;
  zval_ptr_dtor(&list);
  return any;
}

// Registered callbacks and objects with native state (generators, fibers, reflections) hold the
// bare address of a function. Closures hold a counted reference instead.
bool FunctionsMayBeHeld() {
  bool native_object = false;
  ForEachObject([&](zend_object& object) {
    native_object |= object.handlers != &std_object_handlers && object.ce != zend_ce_closure &&
                     !instanceof_function(object.ce, zend_ce_throwable);
  });
  return native_object || BG(user_shutdown_function_names) != nullptr ||
         BG(user_tick_functions) != nullptr || HasAutoloaders();
}

// Visits the user functions behind the mark, the latest first.
template <typename Visit>
void ForEachFunctionAfter(uint32_t mark, Visit visit) {
  for (uint32_t i = EG(function_table)->nNumUsed; i-- > mark;) {
    Bucket& entry = EG(function_table)->arData[i];
    if (Z_TYPE(entry.val) != IS_UNDEF && Z_FUNC(entry.val)->type == ZEND_USER_FUNCTION) {
      visit(entry);
    }
  }
}

}  // namespace

void InheritSapiEntries(const sapi_module_struct& from, sapi_module_struct& to) {
  to.default_post_reader = from.default_post_reader;
  to.treat_data = from.treat_data;
  to.input_filter = from.input_filter;
  to.input_filter_init = from.input_filter_init;
  to.sapi_error = from.sapi_error;
}

void DisarmLazySuperglobals() {
  for (const std::string_view name : {"_SERVER", "_ENV", "_REQUEST"}) {
    zend_is_auto_global_str(name.data(), name.size());
  }
}

void SetSetting(std::string_view name, std::string_view value) {
  zend_string* key = zend_string_init(name.data(), name.size(), /*persistent=*/false);
  zend_alter_ini_entry_chars(key, value.data(), value.size(), ZEND_INI_SYSTEM,
                             ZEND_INI_STAGE_RUNTIME);
  zend_string_release(key);
}

void MarkParameterSensitive(std::string_view function, uint32_t position) {
  if (auto* entry = Find<zend_function>(CG(function_table), function)) {
    zend_add_parameter_attribute(entry, position, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);
  }
}

void Deactivate() {
  CloseRequestBody();
  // The input filter keeps a raw copy of every variable until its request ends.
  if (auto* filter = Find<zend_module_entry>(&module_registry, "filter")) {
    filter->request_shutdown_func(filter->type, filter->module_number);
  }
  zval_ptr_dtor(&SG(callback_func));
  ZVAL_UNDEF(&SG(callback_func));
  SG(fci_cache) = empty_fcall_info_cache;
  SG(post_read) = 1;  // nothing has to be drained

  const auto started = SG(sapi_started);
  sapi_deactivate();
  SG(sapi_started) = started;

  // The host frees these and leaves them dangling.
  sapi_request_info& request = SG(request_info);
  request.content_type_dup = request.current_user = nullptr;
  request.auth_user = request.auth_password = request.auth_digest = nullptr;
  SG(rfc1867_uploaded_files) = nullptr;
}

void ResetOutput() {
  SG(request_info).headers_only = false;
  OG(flags) &= ~PHP_OUTPUT_DISABLED;
  if (OG(output_start_filename) != nullptr) zend_string_release(OG(output_start_filename));
  OG(output_start_filename) = nullptr;
}

void DeleteUploadedFiles() {
  if (SG(rfc1867_uploaded_files) != nullptr) destroy_uploaded_files_hash();
  SG(rfc1867_uploaded_files) = nullptr;
}

bool SettleException() {
  if (EG(exception) == nullptr) return false;
  if (zend_is_unwind_exit(EG(exception))) {
    zend_clear_exception();
    zend_bailout();
  }
  const int exit_status = EG(exit_status);  // the process goes on, and may yet end well
  zend_exception_error(EG(exception), E_ERROR);
  zend_clear_exception();
  EG(exit_status) = exit_status;
  return true;
}

uint32_t MarkFunctions() { return EG(function_table)->nNumUsed; }

void RemoveFunctionsAfter(uint32_t mark) {
  HashTable* const functions = EG(function_table);
  if (functions->nNumUsed == mark) return;

  // Destructors of static variables run PHP code, which may still call any of the functions.
  ForEachFunctionAfter(
      mark, [](Bucket& entry) { zend_destroy_static_vars(&Z_FUNC(entry.val)->op_array); });
  SettleException();

  // A function that something may still call loses its name but keeps its code.
  const dtor_func_t destroy = functions->pDestructor;
  if (FunctionsMayBeHeld()) functions->pDestructor = nullptr;
  ForEachFunctionAfter(mark, [&](Bucket& entry) { zend_hash_del_bucket(functions, &entry); });
  functions->pDestructor = destroy;
  ForgetAllCallees();
}

}  // namespace admintool::php::host
