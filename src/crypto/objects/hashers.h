#pragma once

#include "base/bytes.h"
#include "crypto/objects/provider_object.h"

namespace admintool {

// A digest over data given in pieces. It can be begun again after its end.
class DBQDCIBlockHasher
    : public ProviderObject<qdci_block_hasher_iface, &ProviderTables::_hash_iface> {
  using Table = qdci_block_hasher_iface;

 public:
  using ProviderObject::ProviderObject;

  [[nodiscard]] a_qdci_result BeginHash() { return Forward(&Table::begin_hash_func); }
  [[nodiscard]] a_qdci_result AddData(ByteView data) {
    return Forward(&Table::add_data_func, data.data(), data.size());
  }
  // `output` needs room for GetMaxHashSize() bytes.
  [[nodiscard]] a_qdci_result EndHash(MutableByteView output) {
    return Forward(&Table::end_hash_func, output.data(), output.size());
  }

  uint32_t GetMaxHashSize() { return Forward(&Table::get_max_hash_size_func); }
  size_t GetBlockSize() { return Forward(&Table::get_block_size_func); }
  a_qdci_byte GetAlgorithmID() { return Forward(&Table::get_algorithm_id_func); }
};

// One pass of SHA-256: any salt and repetition are the caller's to add.
class DBQDCIPasswordHasher
    : public ProviderObject<qdci_password_hasher_iface, &ProviderTables::_pw_hash_iface> {
  using Table = qdci_password_hasher_iface;

 public:
  using ProviderObject::ProviderObject;

  // `output` must have exactly GetMaxHashSize() bytes.
  [[nodiscard]] a_qdci_result Hash(ByteView input, MutableByteView output) {
    return Forward(&Table::hash_func, input.data(), input.size(), output.data(), output.size());
  }

  size_t GetMaxHashSize() { return Forward(&Table::get_max_hash_size_func); }
  a_qdci_byte GetAlgorithmID() { return Forward(&Table::get_algorithm_id_func); }
};

}  // namespace admintool
