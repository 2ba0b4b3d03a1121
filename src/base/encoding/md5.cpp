#include "base/encoding/md5.h"

#include <algorithm>
#include <bit>

namespace admintool {
namespace {

constexpr unsigned kStepsPerRound = 16;
constexpr unsigned kSteps = 4 * kStepsPerRound;

// The integer part of 2^32 * |sin(step + 1)|.
constexpr uint32_t kSines[kSteps] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

struct Round {
  int rotations[4];
  unsigned first_word;  // The order in which the round takes the block's words.
  unsigned word_stride;
};

constexpr Round kRounds[] = {
    {{7, 12, 17, 22}, 0, 1},
    {{5, 9, 14, 20}, 1, 5},
    {{4, 11, 16, 23}, 5, 3},
    {{6, 10, 15, 21}, 0, 7},
};

// Adds the round's function of b, c and d to a sum. Only b is fresh from the step before, so each
// form does as much as it can without it: that chain of steps is what limits the speed.
constexpr uint32_t AddMix(unsigned round, uint32_t sum, uint32_t b, uint32_t c, uint32_t d) {
  switch (round) {
    case 0:
      return sum + (d ^ (b & (c ^ d)));
    case 1:
      return sum + (c & ~d) + (b & d);
    case 2:
      return sum + (b ^ (c ^ d));
    default:
      return sum + (c ^ (b | ~d));
  }
}

// Compresses one block, which need not be aligned.
void md5_process(md5_state_t* pms, const md5_byte_t* block) {
  auto [a, b, c, d] = pms->abcd;
#pragma GCC unroll 64
  for (unsigned step = 0; step < kSteps; ++step) {
    const Round& round = kRounds[step / kStepsPerRound];
    const size_t index = (round.first_word + round.word_stride * step) % kStepsPerRound;
    const auto word = LoadLittle<uint32_t>(block + index * sizeof(uint32_t));
    const uint32_t sum = AddMix(step / kStepsPerRound, a + word + kSines[step], b, c, d);
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, round.rotations[step % 4]);
  }
  pms->abcd[0] += a;
  pms->abcd[1] += b;
  pms->abcd[2] += c;
  pms->abcd[3] += d;
}

uint64_t BitCount(const md5_state_t* pms) { return LoadLittle<uint64_t>(pms->count); }
size_t BufferedBytes(const md5_state_t* pms) { return BitCount(pms) / 8 % kMd5BlockSize; }

}  // namespace

void md5_init(md5_state_t* pms) {
  *pms = {.abcd = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}};
}

void md5_append(md5_state_t* pms, ByteView data) {
  const size_t buffered = BufferedBytes(pms);
  StoreLittle(pms->count, BitCount(pms) + 8 * data.size());

  if (buffered != 0) {
    const size_t taken = std::min(data.size(), kMd5BlockSize - buffered);
    std::copy_n(data.begin(), taken, pms->buf + buffered);
    data = data.subspan(taken);
    if (buffered + taken == kMd5BlockSize) md5_process(pms, pms->buf);
  }
  for (; data.size() >= kMd5BlockSize; data = data.subspan(kMd5BlockSize))
    md5_process(pms, data.data());
  std::copy(data.begin(), data.end(), pms->buf);
}

void md5_append(md5_state_t* pms, const md5_byte_t* data, int nbytes) {
  if (nbytes > 0) md5_append(pms, ByteView(data, static_cast<size_t>(nbytes)));
}

void md5_append(md5_state_t* pms, std::string_view text) { md5_append(pms, AsBytes(text)); }

void md5_finish(md5_state_t* pms, md5_byte_t digest[kMd5DigestSize]) {
  static constexpr md5_byte_t kPadding[kMd5BlockSize] = {0x80};
  md5_byte_t length[sizeof(uint64_t)];
  StoreLittle(length, BitCount(pms));

  // At least one byte of padding, and the length last in its block.
  const size_t padding = kMd5BlockSize - (BufferedBytes(pms) + sizeof length) % kMd5BlockSize;
  md5_append(pms, ByteView(kPadding, padding));
  md5_append(pms, ByteView(length));
  for (const uint32_t word : pms->abcd) {
    StoreLittle(digest, word);
    digest += sizeof word;
  }
}

Md5Digest Md5(std::string_view message) {
  md5_state_t state;
  md5_init(&state);
  md5_append(&state, message);
  Md5Digest digest;
  md5_finish(&state, digest.data());
  return digest;
}

}  // namespace admintool
