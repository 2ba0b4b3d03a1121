// The ids and names of the algorithms, and the provider slot that serves each. The ids are stored
// in database files and data files.
#pragma once

#include <array>
#include <span>

#include "crypto/qdci.h"

namespace admintool {

enum iface_index {
  STATIC_IFACE = 0,  // the built-in provider
  RSA_IFACE = 1,
  ECC_IFACE = 2,
  FIPS_IFACE = 3,
  OTHER_IFACE = 4,
  MAX_IFACE_INDEX = OTHER_IFACE,
};

namespace stream_id {
inline constexpr a_qdci_byte kEcc = 2, kRsa = 3, kRsaFips = 4;
}
namespace cipher_id {
inline constexpr a_qdci_byte kAes128 = 2, kAes128Fips = 3, kAes256 = 4, kAes256Fips = 5;
}
namespace hash_id {
inline constexpr a_qdci_byte kSha256 = 1, kSha256Fips = 2, kSha1 = 3, kSha1Fips = 4, kMd5 = 5,
                             kCrc32 = 6;
}

// The id of no algorithm.
inline constexpr a_qdci_byte kNoAlgorithm = 255;

struct a_qdci_algorithm {
  a_qdci_byte alg_id;
  std::array<const char*, 5> aliases;  // ended by a null pointer
  iface_index iface;
};
using AlgorithmTable = std::span<const a_qdci_algorithm>;

extern const AlgorithmTable StreamAlgorithms;
extern const AlgorithmTable EncAlgorithms;
extern const AlgorithmTable HashAlgorithms;  // password hashers too

// Null when no row matches. Names are compared without regard to case.
const a_qdci_algorithm* FindAlgorithm(AlgorithmTable table, a_qdci_byte id);
const a_qdci_algorithm* FindAlgorithm(AlgorithmTable table, const char* name);

// kNoAlgorithm for a null or unknown name.
a_qdci_byte AlgorithmId(AlgorithmTable table, const char* name);

// Whether `name` is in the null-terminated list, without regard to case. Either may be null.
bool _QDCI_IsNameInList(const char* name, const char* const* list);

}  // namespace admintool
