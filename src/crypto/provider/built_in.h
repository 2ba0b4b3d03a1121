// The provider that is part of the library: AES-128 and AES-256, SHA-1, SHA-256, MD5 and CRC-32.
// It has the entry points of a provider library, less TLS and certificates.
#pragma once

#include "crypto/qdci.h"

namespace admintool::built_in {

a_qdci_result QDCIGetEnvIface(qdci_env_iface* table);
a_qdci_result QDCIGetErrorIface(qdci_error_iface* table);
a_qdci_result QDCIGetBlockEncrypterIface(qdci_block_encrypter_iface* table);
a_qdci_result QDCIGetBlockHasherIface(qdci_block_hasher_iface* table);
a_qdci_result QDCIGetPasswordHasherIface(qdci_password_hasher_iface* table);

}  // namespace admintool::built_in
