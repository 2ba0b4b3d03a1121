// The streaming contract that every conversion between two character sets follows.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "locale/charset/info/charset_info.h"

namespace admintool {

enum ORV_CONV_RET {
  ORV_CONV_OK = 0,
  ORV_CONV_DST_BUFFER_OVERRUN = 1,
  // These three come only for the kinds that the caller asked to stop at.
  ORV_CONV_ILLEGAL_CHARACTER = 2,
  ORV_CONV_UNMAPPABLE_CHARACTER = 3,
  ORV_CONV_TRUNCATED_CHARACTER = 4,
  // From here on the conversion itself has failed.
  ORV_CONV_FATAL_ERROR = 5,
  ORV_CONV_PRODUCT_TABLE_CORRUPTED = 6,
  ORV_CONV_UNKNOWN_CID = 7,
};

constexpr bool ConversionFailed(ORV_CONV_RET result) { return result >= ORV_CONV_FATAL_ERROR; }

// Whether more room would not let the conversion go on.
constexpr bool ConversionStopped(ORV_CONV_RET result) {
  return result > ORV_CONV_DST_BUFFER_OVERRUN;
}

// A set of kinds of bad character.
class CharsetConversionFlags {
 public:
  static constexpr uint32_t illegal_character = 1;     // not valid in the source
  static constexpr uint32_t unmappable_character = 2;  // the destination cannot hold it
  static constexpr uint32_t truncated_character = 4;   // cut off by the end of the input
  static constexpr uint32_t kAll = illegal_character | unmappable_character | truncated_character;

  constexpr CharsetConversionFlags(uint32_t kinds = 0) : word_(kinds) {}

  uint32_t word() const { return word_; }
  bool any() const { return word_ != 0; }
  bool test(uint32_t kinds) const { return (word_ & kinds) != 0; }
  void set(uint32_t kinds) { word_ |= kinds; }
  void clear(uint32_t kinds = kAll) { word_ &= ~kinds; }

  bool operator==(const CharsetConversionFlags&) const = default;

 private:
  uint32_t word_;
};

// UTF-16 text on its way from one character set to another. A conversion made in several calls
// passes the same buffer to each.
class PivotBuffer {
 public:
  PivotBuffer() {}  // leaves the units uninitialized

  void clear() { used_ = 0; }

 private:
  friend class PivotCharsetConverter;
  static constexpr size_t kUnits = 512;

  alignas(char16_t) uint8_t buffer_[kUnits * sizeof(char16_t)];
  size_t used_ = 0;  // in bytes
};

// One way of converting one pair of character sets. It belongs to one thread at a time.
class CharsetConverterBase {
 public:
  virtual ~CharsetConverterBase() = default;
  CharsetConverterBase(const CharsetConverterBase&) = delete;
  CharsetConverterBase& operator=(const CharsetConverterBase&) = delete;

  // Forgets the flags met and whatever is held from earlier calls.
  virtual void Reset() { encountered_.clear(); }

  // Converts as much as fits, and drops from the front of `dest` what it wrote and from the front
  // of `src` what it read. Both may be cut anywhere, even inside a character: what is incomplete
  // or did not fit is held for the next call. `finish` says that no input will follow `src`. The
  // room that remains may have been written to.
  //
  // A bad character sets its flag in encountered() and is replaced, unless its kind is in
  // stop_at(); then all text before it is delivered and its code is returned.
  // ORV_CONV_DST_BUFFER_OVERRUN asks for another call with more room and the rest of `src`.
  virtual ORV_CONV_RET ContinueConvert(PivotBuffer& pivot, MutableByteView& dest, ByteView& src,
                                       bool finish) = 0;

  // Whether bad characters are noticed at all.
  virtual bool support_reporting() const { return false; }
  virtual bool is_identity() const { return false; }

  // Releases what the codec holds; calling it again does no harm.
  virtual void close() { is_supported_ = false; }

  const CharsetInfo* DestCharset() const { return dest_csinfo_; }
  const CharsetInfo* SrcCharset() const { return src_csinfo_; }
  bool is_supported() const { return is_supported_; }
  bool conversion_needed() const { return dest_csinfo_ != src_csinfo_; }
  CharsetConversionFlags encountered() const { return encountered_; }
  CharsetConversionFlags& stop_at() { return stop_at_; }

  // Room that holds the conversion of any `src_size` bytes: at worst each is a character, if only
  // a bad one, and no character set takes more than four bytes for one UTF-16 unit.
  static size_t max_dest_size(const CharsetInfo* dest, const CharsetInfo* src, size_t src_size) {
    if (dest == src || !dest || !src) return src_size;
    return src_size * (dest->is_mbcs() ? kMaxBytesPerUnit : 1);
  }
  size_t max_dest_size(size_t src_size) const {
    return max_dest_size(dest_csinfo_, src_csinfo_, src_size);
  }

 protected:
  CharsetConverterBase(const CharsetInfo* dest, const CharsetInfo* src, bool is_supported)
      : dest_csinfo_(dest), src_csinfo_(src), is_supported_(is_supported) {}

  // Records a bad character and tells whether to stop at it.
  bool Meet(uint32_t kind) {
    encountered_.set(kind);
    return stop_at_.test(kind);
  }

  static bool is_utf16_aligned(const void* position) {
    return reinterpret_cast<uintptr_t>(position) % alignof(char16_t) == 0;
  }
  // Rounds a size down to whole UTF-16 units.
  static size_t utf16_align(size_t size) { return size - size % sizeof(char16_t); }

  const CharsetInfo* const dest_csinfo_;
  const CharsetInfo* const src_csinfo_;
  bool is_supported_;
  CharsetConversionFlags encountered_;
  CharsetConversionFlags stop_at_;

 private:
  static constexpr size_t kMaxBytesPerUnit = 4;
};

}  // namespace admintool
