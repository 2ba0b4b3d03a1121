#include "crypto/provider/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypto/options.h"

namespace admintool {
namespace {

constexpr uint32_t kDataLevel = 4;
constexpr uint32_t kInternalLevel = 0x80000000;

void Log(ProviderEnv& env, uint32_t level, const char* text, const a_qdci_byte* data,
         size_t length) {
  const a_qdci_log_cb log = env._callbacks->log_cb;
  if (log != nullptr) log(env._global_context, level, text, data, length);
}

void LogFormatted(ProviderEnv& env, uint32_t level, const char* format, va_list arguments) {
  char text[4097];
  std::vsnprintf(text, sizeof text, format, arguments);
  Log(env, level, text, nullptr, 0);
}

void FreeTexts(ProviderEnv& env, char** list) {
  for (char** text = list; text != nullptr && *text != nullptr; ++text) _QDCI_Free(env, *text);
  _QDCI_Free(env, list);
}

// Null for no texts. The copy ends early if memory runs out.
char** CopyTexts(ProviderEnv& env, const char* const* list) {
  size_t count = 0;
  while (list != nullptr && list[count] != nullptr) ++count;
  if (count == 0) return nullptr;
  auto** copy = static_cast<char**>(_QDCI_Alloc(env, (count + 1) * sizeof(char*)));
  for (size_t i = 0; copy != nullptr && (copy[i] = _QDCI_Strdup(env, list[i])) != nullptr;) ++i;
  return copy;
}

// The texts are copied first, since they may be the record's own.
void Replace(a_qdci_error& error, ProviderEnv& env, uint64_t code, uint64_t system_code,
             const char* const* texts) {
  FreeTexts(env, std::exchange(error, {code, system_code, CopyTexts(env, texts)}).parm_list);
}

}  // namespace

void* QDCIEnvironment_Create(const a_qdci_callbacks* callbacks, void* global_context,
                             a_qdci_user_option* options, const char* component,
                             a_qdci_error* error) {
  _QDCIError_Clear(*error);
  void* block = callbacks->alloc_cb(global_context, sizeof(QDCIEnvironmentObject));
  if (block == nullptr) {
    error->code = QdciErrNoMemory;
    return nullptr;
  }
  return new (block) QDCIEnvironmentObject{callbacks, global_context, component,
                                           OptionEquals(options, "FIPS", "YES")};
}

void QDCIEnvironment_Destroy(void* environment) {
  if (environment != nullptr) _QDCI_Free(AsEnvironment(environment), environment);
}

void QDCIError_Destroy(void* environment, a_qdci_error* error) {
  if (error->parm_list == nullptr) return;
  FreeTexts(AsEnvironment(environment), std::exchange(error->parm_list, nullptr));
}

void* _QDCI_Alloc(ProviderEnv& env, size_t size) {
  return env._callbacks->alloc_cb(env._global_context, size);
}

void* _QDCI_Realloc(ProviderEnv& env, void* block, size_t size) {
  return env._callbacks->realloc_cb(env._global_context, block, size);
}

void _QDCI_Free(ProviderEnv& env, void* block) {
  if (block != nullptr) env._callbacks->free_cb(env._global_context, block);
}

char* _QDCI_Strdup(ProviderEnv& env, const char* text) {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  void* copy = _QDCI_Alloc(env, size);
  return copy != nullptr ? static_cast<char*>(std::memcpy(copy, text, size)) : nullptr;
}

void _QDCI_Log_Text(ProviderEnv& env, uint32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogFormatted(env, level, format, arguments);
  va_end(arguments);
}

void _QDCI_Int_Log_Text(ProviderEnv& env, uint32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogFormatted(env, level | kInternalLevel, format, arguments);
  va_end(arguments);
}

void _QDCI_Log_Data(ProviderEnv& env, const a_qdci_byte* data, size_t length) {
  Log(env, kDataLevel, nullptr, data, length);
}

void _QDCI_Int_Log_Data(ProviderEnv& env, const a_qdci_byte* data, size_t length) {
  Log(env, kDataLevel | kInternalLevel, nullptr, data, length);
}

void _QDCIError_SetError(a_qdci_error& error, ProviderEnv& env, uint64_t code, uint64_t system_code,
                         const char* arg) {
  const char* const texts[] = {arg, nullptr};
  Replace(error, env, code, system_code, texts);
}

void _QDCIError_SetErrorIfOK(a_qdci_error& error, ProviderEnv& env, uint64_t code,
                             uint64_t system_code, const char* arg) {
  if (error.code == QdciErrOK) _QDCIError_SetError(error, env, code, system_code, arg);
}

void _QDCIError_Clone(ProviderEnv& env, a_qdci_error& error, const a_qdci_error& in) {
  Replace(error, env, in.code, in.system_code, in.parm_list);
}

}  // namespace admintool
