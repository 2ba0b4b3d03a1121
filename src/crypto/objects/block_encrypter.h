#pragma once

#include "base/bytes.h"
#include "crypto/objects/provider_object.h"

namespace admintool {

// A block cipher in CBC mode. It works in place on whole blocks, and leaves a shorter remainder as
// it is. Every call starts afresh from its vector, which a salt stands for.
class DBQDCIBlockEncrypter
    : public ProviderObject<qdci_block_encrypter_iface, &ProviderTables::_enc_iface> {
  using Table = qdci_block_encrypter_iface;

 public:
  using ProviderObject::ProviderObject;

  [[nodiscard]] a_qdci_result Encrypt(MutableByteView data, uint32_t salt) {
    return Forward(&Table::encrypt_func, data.data(), data.size(), salt);
  }
  [[nodiscard]] a_qdci_result Decrypt(MutableByteView data, uint32_t salt) {
    return Forward(&Table::decrypt_func, data.data(), data.size(), salt);
  }
  [[nodiscard]] a_qdci_result Encrypt(MutableByteView data, ByteView iv) {
    return Forward(&Table::encrypt_with_iv_func, data.data(), data.size(), iv.data(), iv.size());
  }
  [[nodiscard]] a_qdci_result Decrypt(MutableByteView data, ByteView iv) {
    return Forward(&Table::decrypt_with_iv_func, data.data(), data.size(), iv.data(), iv.size());
  }

  size_t GetBlockSize() { return Forward(&Table::get_block_size_func); }
  a_qdci_byte GetAlgorithmID() { return Forward(&Table::get_algorithm_id_func); }

  // The library of a FIPS cipher; null for any other.
  const char* GetDLLName() const {
    return _iface_index == FIPS_IFACE ? ProviderFileName(QDCI_DLL_FIPS) : nullptr;
  }
};

}  // namespace admintool
