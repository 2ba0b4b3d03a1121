// The default encoder, for links that carry only text: base64 in lines, between two marks. Whatever
// a carrier puts before or behind them is ignored.
#include <admintool/message_link.h>

#include <algorithm>
#include <new>
#include <string>

#include "base/bytes.h"
#include "base/encoding/base64.h"

namespace {

using namespace admintool;

constexpr std::string_view kBegin = "-----BEGIN REPLICATION MESSAGE-----\r\n";
constexpr std::string_view kEnd = "\r\n-----END REPLICATION MESSAGE-----\r\n";
constexpr size_t kLineLength = 76;
// 76 / 4 * 3 = 57 bytes fill a line exactly, without padding.
constexpr size_t kBytesPerLine = kLineLength / 4 * 3;

size_t EncodedLength(size_t length) {
  return kBegin.size() + Base64EncodedLength(length, kLineLength) + kEnd.size();
}

// A carrier may have changed the line ends.
std::string_view Mark(std::string_view line) {
  // Cuts from the first dash to the last, which drops the CR and LF at both ends but keeps the
  // spaces between the words.
  return line.substr(line.find('-'), line.rfind('-') + 1 - line.find('-'));
}

}  // namespace

void* EncodeInit(uint32_t max_len, uint32_t* max_unencoded_len, MSG_CALLBACK /*message_rtn*/,
                 const char* /*publisher*/) {
  // Null would mean failure, so the caller gets an address that is not null. It is static and
  // shared, which leaves EncodeFini nothing to free.
  static char no_state;
  // Besides refusing room for less than one full line, this keeps the subtraction below from
  // wrapping around.
  if (max_len < EncodedLength(kBytesPerLine)) return nullptr;
  // Counts whole lines only: where three fit, the caller may pass 3 * 57 = 171 bytes.
  const size_t lines =
      (max_len - EncodedLength(0)) / Base64EncodedLength(kBytesPerLine, kLineLength);
  *max_unencoded_len = static_cast<uint32_t>(lines * kBytesPerLine);
  return &no_state;
}

void EncodeFini(void* /*encoder*/) {}

encode_ret EncodeMessage(void* /*encoder*/, const char* /*user_name*/, const uint8_t* bytes,
                         uint32_t length, uint8_t* out, uint32_t out_size, uint32_t* out_length) {
  // Has to come before any writing, since the copies below check no bounds.
  if (EncodedLength(length) > out_size) return ENCODE_OUT_OF_MEM;
  char* const start = reinterpret_cast<char*>(out);
  char* end = std::ranges::copy(kBegin, start).out;
  end += base64_encode(end, bytes, length, kLineLength);
  *out_length = static_cast<uint32_t>(std::ranges::copy(kEnd, end).out - start);
  return ENCODE_SUCCESS;
}

encode_ret DecodeMessage(void* /*encoder*/, const uint8_t* bytes, uint32_t length, uint8_t* out,
                         uint32_t out_size, uint32_t* out_length) try {
  std::string_view text = AsText({bytes, length});
  const size_t begin = text.find(Mark(kBegin));
  if (begin == text.npos) return ENCODE_CORRUPT;
  text.remove_prefix(begin + Mark(kBegin).size());
  // The end mark is sought only behind the begin mark, so a carrier's text in front can't end the
  // message early.
  text = text.substr(0, text.find(Mark(kEnd)));

  // Decoded aside first, because this upper bound may exceed `out_size` even when the real size
  // fits. Only a size that passed the check is copied out.
  std::string decoded(Base64MaxDecodedLength(text.size()), '\0');
  const size_t size = base64_decode(decoded.data(), text.data(), text.size());
  if (size == kBase64Error || size > out_size) return ENCODE_CORRUPT;
  *out_length = static_cast<uint32_t>(decoded.copy(reinterpret_cast<char*>(out), size));
  return ENCODE_SUCCESS;
} catch (const std::bad_alloc&) {
  return ENCODE_OUT_OF_MEM;
}
