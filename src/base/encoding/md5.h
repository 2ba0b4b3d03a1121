// The MD5 digest of RFC 1321, computed piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

using md5_byte_t = uint8_t;

inline constexpr size_t kMd5BlockSize = 64;
inline constexpr size_t kMd5DigestSize = 16;

using Md5Digest = std::array<md5_byte_t, kMd5DigestSize>;

struct md5_state_s {
  uint32_t count[2];              // The message length in bits, low word first.
  uint32_t abcd[4];               // The chaining state.
  md5_byte_t buf[kMd5BlockSize];  // The block being filled.
};
using md5_state_t = md5_state_s;

void md5_init(md5_state_t* pms);

// A count of 0 or less adds nothing.
void md5_append(md5_state_t* pms, const md5_byte_t* data, int nbytes);
void md5_append(md5_state_t* pms, ByteView data);
void md5_append(md5_state_t* pms, std::string_view text);

// The state takes no more data afterwards.
void md5_finish(md5_state_t* pms, md5_byte_t digest[kMd5DigestSize]);

// The digest of a whole message.
Md5Digest Md5(std::string_view message);

}  // namespace admintool
