#include "crypto/algorithm_tables.h"

#include <algorithm>

#include "base/text/ascii.h"

namespace admintool {
namespace {

constexpr a_qdci_algorithm kStreams[] = {
    {stream_id::kRsa, {"rsa", "rsa_tls"}, RSA_IFACE},
    {stream_id::kEcc, {"ecc", "ecc_tls"}, ECC_IFACE},
    {stream_id::kRsaFips, {"rsa_tls_fips"}, FIPS_IFACE},
};

constexpr a_qdci_algorithm kCiphers[] = {
    {cipher_id::kAes128, {"AES", "AES128", "AES-128", "AES_128"}, STATIC_IFACE},
    {cipher_id::kAes256, {"AES256", "AES-256", "AES_256"}, STATIC_IFACE},
    {cipher_id::kAes128Fips,
     {"AES_FIPS", "AES128_FIPS", "AES-128_FIPS", "AES_128_FIPS"},
     FIPS_IFACE},
    {cipher_id::kAes256Fips, {"AES256_FIPS", "AES-256_FIPS", "AES_256_FIPS"}, FIPS_IFACE},
};

constexpr a_qdci_algorithm kHashes[] = {
    {hash_id::kSha256, {"SHA256", "SHA-256", "SHA_256"}, STATIC_IFACE},
    {hash_id::kSha1, {"SHA1", "SHA-1", "SHA_1"}, STATIC_IFACE},
    {hash_id::kMd5, {"MD5"}, STATIC_IFACE},
    {hash_id::kCrc32, {"CRC32", "CRC"}, STATIC_IFACE},
    {hash_id::kSha256Fips, {"SHA256_FIPS", "SHA-256_FIPS", "SHA_256_FIPS"}, FIPS_IFACE},
    {hash_id::kSha1Fips, {"SHA1_FIPS", "SHA-1_FIPS", "SHA_1_FIPS"}, FIPS_IFACE},
};

}  // namespace

constinit const AlgorithmTable StreamAlgorithms = kStreams;
constinit const AlgorithmTable EncAlgorithms = kCiphers;
constinit const AlgorithmTable HashAlgorithms = kHashes;

const a_qdci_algorithm* FindAlgorithm(AlgorithmTable table, a_qdci_byte id) {
  const auto row = std::ranges::find(table, id, &a_qdci_algorithm::alg_id);
  return row != table.end() ? &*row : nullptr;
}

const a_qdci_algorithm* FindAlgorithm(AlgorithmTable table, const char* name) {
  for (const a_qdci_algorithm& row : table) {
    if (_QDCI_IsNameInList(name, row.aliases.data())) return &row;
  }
  return nullptr;
}

a_qdci_byte AlgorithmId(AlgorithmTable table, const char* name) {
  const a_qdci_algorithm* row = FindAlgorithm(table, name);
  return row != nullptr ? row->alg_id : kNoAlgorithm;
}

bool _QDCI_IsNameInList(const char* name, const char* const* list) {
  for (; name != nullptr && list != nullptr && *list != nullptr; ++list) {
    if (EqualsIgnoreCase(name, *list)) return true;
  }
  return false;
}

}  // namespace admintool
