// The tables of the single-byte codecs, which a UTLocale makes on demand and keeps.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "base/memory/allocate.h"
#include "base/thread/mutex.h"
#include "locale/charset/info/charset_info.h"

namespace admintool {

// From each byte of one single-byte character set to a byte of another; ASCII stays as it is.
class ConversionTable {
 public:
  explicit ConversionTable(std::span<const uint8_t, kAsciiValues> upper128);

  std::span<const uint8_t, kByteValues> map() const { return map_; }
  std::span<const uint8_t, kAsciiValues> upper128() const { return map().last<kAsciiValues>(); }

 private:
  std::array<uint8_t, kByteValues> map_;
};

// An entry is written once, under the mutex, and then never moves.
class ConversionTableCache {
  friend class UTLocale;
  using Utf16Map = std::array<char16_t, kByteValues>;
  using ByteMap = std::array<uint8_t, size_t{UINT16_MAX} + 1>;

  Mutex mutex_;
  // By destination and source; empty for a pair that has no table.
  std::map<std::pair<CharsetId, CharsetId>, std::optional<ConversionTable>> conversion_tables_;
  std::array<HeapPtr<Utf16Map>, kCharsetIdLimit> sbcs_to_utf16_;
  std::array<HeapPtr<ByteMap>, kCharsetIdLimit> utf16_to_sbcs_;
};

// Linux has no tables of its own to offer.
inline bool os_generate_upper128(std::span<uint8_t, kAsciiValues>, const CharsetInfo* /*dest*/,
                                 const CharsetInfo* /*src*/) {
  return false;
}
inline bool os_generate_unicode_map_upper128(std::span<char16_t, kAsciiValues>,
                                             const CharsetInfo* /*src*/) {
  return false;
}

}  // namespace admintool
