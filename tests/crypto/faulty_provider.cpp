/*
 * Builds a provider library that is faulty in one way, chosen by the macro defined for the build.
 * The environment finds the entry points by name, which is why they have C linkage and default
 * visibility, and calls through the tables they fill.
 */
#include "crypto/qdci.h"

using namespace admintool;

#pragma GCC visibility push(default)
extern "C" {

a_qdci_version QDCIGetVersion() {
#ifdef OLD_VERSION
  return {1, 7, 0, 1};
#else
  return {1, 8, 0, 99};
#endif
}

a_qdci_result QDCIGetEnvIface(qdci_env_iface* table) {
  // The options pointer serves as the environment's handle, since a non-null value is enough here.
  table->create_func = [](const a_qdci_callbacks*, void*, a_qdci_user_option* options, const char*,
                          a_qdci_error*) -> void* { return options; };
  return QDCI_OK;
}

#ifndef NO_ERROR_TABLE
a_qdci_result QDCIGetErrorIface(qdci_error_iface*) { return QDCI_OK; }
#endif

#ifdef REFUSES_TABLE
a_qdci_result QDCIGetBlockHasherIface(qdci_block_hasher_iface*) { return QDCI_ERROR; }
#endif

// A cipher that can be made and destroyed, and can do nothing else; with PARTIAL_CIPHER it can also
// tell its present error.
#if defined(BARE_CIPHER) || defined(PARTIAL_CIPHER)
a_qdci_result QDCIGetBlockEncrypterIface(qdci_block_encrypter_iface* table) {
  static char option[] = "format";
  static char* parms[] = {option, nullptr};
  // Static, because its address is the cipher's handle and outlives this call.
  static a_qdci_error present{QdciErrBadOption, 0, parms};
  table->create_func = [](void*, const char*, const a_qdci_byte*, size_t, a_qdci_user_option*,
                          a_qdci_error*) -> void* { return &present; };
  table->destroy_func = [](void*) {};
#ifdef PARTIAL_CIPHER
  table->get_last_error_func = [](void* handle) { return static_cast<a_qdci_error*>(handle); };
#endif
  return QDCI_OK;
}
#endif
}
#pragma GCC visibility pop
