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
}
#pragma GCC visibility pop
