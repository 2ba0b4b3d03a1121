// The provider's side of the interface, as far as all providers share it: the environment record,
// memory and logging through the host's callbacks, and error records. Nothing here throws.
#pragma once

#include <new>
#include <utility>

#include "crypto/qdci.h"

namespace admintool {

struct QDCIEnvironmentObject {
  const a_qdci_callbacks* _callbacks;
  void* _global_context;
  const char* _component;  // the host's own text
  bool _fips;
};
using ProviderEnv = const QDCIEnvironmentObject;

inline ProviderEnv& AsEnvironment(void* handle) { return *static_cast<ProviderEnv*>(handle); }

// Entries of qdci_env_iface and qdci_error_iface.
void* QDCIEnvironment_Create(const a_qdci_callbacks* callbacks, void* global_context,
                             a_qdci_user_option* options, const char* component,
                             a_qdci_error* error);
void QDCIEnvironment_Destroy(void* environment);
// Frees the texts and leaves the codes.
void QDCIError_Destroy(void* environment, a_qdci_error* error);

inline const a_qdci_callbacks* _QDCIEnv_getCallbacks(ProviderEnv& env) { return env._callbacks; }
inline void* _QDCIEnv_getContext(ProviderEnv& env) { return env._global_context; }

// ---- Memory, which is aligned as by malloc ----

void* _QDCI_Alloc(ProviderEnv& env, size_t size);
void* _QDCI_Realloc(ProviderEnv& env, void* block, size_t size);
void _QDCI_Free(ProviderEnv& env, void* block);
char* _QDCI_Strdup(ProviderEnv& env, const char* text);

// ---- Logging; the "Int" forms mark their level as internal ----

[[gnu::format(printf, 3, 4)]] void _QDCI_Log_Text(ProviderEnv& env, uint32_t level,
                                                  const char* format, ...);
[[gnu::format(printf, 3, 4)]] void _QDCI_Int_Log_Text(ProviderEnv& env, uint32_t level,
                                                      const char* format, ...);
void _QDCI_Log_Data(ProviderEnv& env, const a_qdci_byte* data, size_t length);
void _QDCI_Int_Log_Data(ProviderEnv& env, const a_qdci_byte* data, size_t length);

// ---- Error records ----

// For a record that holds no texts of its own yet.
inline void _QDCIError_Clear(a_qdci_error& error) { error = {}; }

// Without memory for `arg`, the codes are still set.
void _QDCIError_SetError(a_qdci_error& error, ProviderEnv& env, uint64_t code,
                         uint64_t system_code = 0, const char* arg = nullptr);
void _QDCIError_SetErrorIfOK(a_qdci_error& error, ProviderEnv& env, uint64_t code,
                             uint64_t system_code = 0, const char* arg = nullptr);
void _QDCIError_Clone(ProviderEnv& env, a_qdci_error& error, const a_qdci_error& in);

// ---- The objects behind handles ----

// The base of each. It gives them the two entries with which every table ends.
template <typename Derived>
class HandleObject {
 public:
  explicit HandleObject(ProviderEnv& env) : _env(env) {}
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  // Null, with QdciErrNoMemory in `error`, when the host has no memory for one.
  template <typename... Arguments>
  static Derived* New(ProviderEnv& env, a_qdci_error& error, Arguments&&... arguments) {
    void* block = _QDCI_Alloc(env, sizeof(Derived));
    if (block != nullptr) return new (block) Derived(env, std::forward<Arguments>(arguments)...);
    _QDCIError_SetError(error, env, QdciErrNoMemory);
    return nullptr;
  }

  static Derived& From(void* handle) { return *static_cast<Derived*>(handle); }
  static a_qdci_error* GetLastError(void* handle) { return &From(handle)._err; }

  static void Destroy(void* handle) {
    ProviderEnv& env = From(handle)._env;
    From(handle).~Derived();
    _QDCI_Free(env, handle);
  }

  // Turns the outcome of a step into a result, recording `code` for a failure.
  a_qdci_result Check(bool succeeded, a_dbqdci_error code = QdciErrUnknown) {
    if (!succeeded) _QDCIError_SetError(_err, _env, code);
    return succeeded ? QDCI_OK : QDCI_ERROR;
  }

  ProviderEnv& _env;
  a_qdci_error _err;

 protected:
  ~HandleObject() { QDCIError_Destroy(const_cast<QDCIEnvironmentObject*>(&_env), &_err); }
};

// For a creating entry that refuses.
inline std::nullptr_t Refuse(a_qdci_error& error, ProviderEnv& env, a_dbqdci_error code,
                             const char* arg = nullptr) {
  _QDCIError_SetError(error, env, code, 0, arg);
  return nullptr;
}

}  // namespace admintool
