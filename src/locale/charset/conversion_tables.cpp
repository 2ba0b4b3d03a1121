/*
 * Builds the lookup tables of single-byte sets on first use and hands out pointers into the
 * locale's cache. Byte-to-byte tables come from the conversion file, the platform or ICU, in that
 * order; the maps to UTF-16 come from built-in data, the platform or ICU. The map from UTF-16 is
 * derived from the one to UTF-16, which must exist first. One mutex guards all three caches, and
 * the generating methods run under it without locking it themselves.
 */
#include "locale/charset/conversion_tables.h"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "locale/charset/conversion_file.h"
#include "locale/charset/icu/icu_binding.h"
#include "locale/charset/unicode/utf8.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

bool IsSingleByte(const CharsetInfo* charset) { return charset && !charset->is_mbcs(); }

// Null when memory runs out, which only costs the caller its fastest codec.
template <typename Map>
HeapPtr<Map> NewZeroed() {
  return HeapPtr<Map>(static_cast<Map*>(ut_calloc(sizeof(Map))));
}

MutableByteView BytesOf(std::span<char16_t> units) {
  return {reinterpret_cast<uint8_t*>(units.data()), units.size_bytes()};
}

// Whether ICU turns all of `src` into exactly all of `dest`.
bool ConvertExactly(const UTICU& icu, const CharsetInfo* charset,
                    decltype(&IcuConverter::ToUnicode) direction, MutableByteView dest,
                    ByteView src) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverter converter(icu, charset ? charset->icu_label() : nullptr, status);
  // Leftovers on either side mean that the sizes do not match one to one. For 128 bytes to UTF-16,
  // `dest` is 256 bytes, and a byte that became two units would leave input over or fail for want
  // of room.
  return converter && U_SUCCESS((converter.*direction)(dest, src, true)) && src.empty() &&
         dest.empty();
}

}  // namespace

ConversionTable::ConversionTable(std::span<const uint8_t, kAsciiValues> upper128) {
  std::iota(map_.begin(), map_.begin() + kAsciiValues, 0);
  std::ranges::copy(upper128, map_.begin() + kAsciiValues);
}

const ConversionTable* UTLocale::GetConversionTable(const CharsetInfo* dest, const CharsetInfo* src,
                                                    bool allow_cvf, bool allow_os) const {
  // Equal sets need no table, and multi-byte sets cannot have one of this shape.
  if (!IsSingleByte(dest) || !IsSingleByte(src) || dest == src) return nullptr;

  const std::lock_guard lock(tables_->mutex_);
  const std::pair pair(dest->id(), src->id());
  auto entry = tables_->conversion_tables_.find(pair);
  if (entry == tables_->conversion_tables_.end()) {
    std::array<uint8_t, kAsciiValues> upper128;
    std::optional<ConversionTable> table;
    // A source that fails may leave part of its work in `upper128`. That does no harm, as the
    // table is made only after a success, which has filled the whole array.
    if ((allow_cvf && read_cvf_conversion_table(upper128, dest, src)) ||
        (allow_os && os_generate_upper128(upper128, dest, src)) ||
        icu_generate_upper128(upper128, dest, src)) {
      table.emplace(upper128);
    }
    // A failure is stored too, as an empty optional, so the sources are not asked again for this
    // pair.
    entry = tables_->conversion_tables_.emplace(pair, table).first;
  }
  // Map nodes stay where they are when others are added, so the pointer holds after the lock is
  // released.
  return entry->second ? &*entry->second : nullptr;
}

const char16_t* UTLocale::FindOrLoadSBCSToUTF16(const CharsetInfo* src) const {
  if (!IsSingleByte(src)) return nullptr;

  const std::lock_guard lock(tables_->mutex_);
  auto& slot = tables_->sbcs_to_utf16_[src->unique_identifier()];
  if (!slot) {
    auto map = NewZeroed<ConversionTableCache::Utf16Map>();
    // The half that can fail is filled first. On failure the slot stays null, and the next call
    // tries again.
    if (!map || !GetUnicodeUpper128(std::span(*map).last<kAsciiValues>(), src)) return nullptr;
    std::iota(map->begin(), map->begin() + kAsciiValues, 0);
    slot = std::move(map);
  }
  return slot->data();
}

const uint8_t* UTLocale::FindOrLoadUTF16ToSBCS(const CharsetInfo* dest) const {
  // This takes the same mutex, so it has to come before the lock below. The map it returns is not
  // replaced later, so it can be read in between.
  const char16_t* characters = FindOrLoadSBCSToUTF16(dest);
  if (!characters) return nullptr;

  const std::lock_guard lock(tables_->mutex_);
  auto& slot = tables_->utf16_to_sbcs_[dest->unique_identifier()];
  if (!slot) {
    std::array<uint8_t, kByteValues> bytes;
    const ByteView units(reinterpret_cast<const uint8_t*>(characters),
                         sizeof *characters * bytes.size());
    // All 256 characters must convert to one byte apiece, or the set gets no map at all.
    if (!ConvertExactly(*icu_, dest, &IcuConverter::FromUnicode, bytes, units)) return nullptr;
    slot = NewZeroed<ConversionTableCache::ByteMap>();
    if (!slot) return nullptr;
    // The inverse of the map, so that every byte comes back as itself: ICU's tables of some sets
    // swap control characters that the map keeps. ICU only chooses among bytes of one character.
    for (size_t index = 0; index < kByteValues; ++index) {
      // Say byte 0x1A stands for U+001A but ICU gives 0x7F for it. The map has U+007F at 0x7F, so
      // ICU's answer is dropped and the entry becomes 0x1A. Where two bytes share a character,
      // ICU's choice passes the test in both rounds, and both write the same byte.
      const char16_t character = characters[index];
      (*slot)[character] =
          characters[bytes[index]] == character ? bytes[index] : static_cast<uint8_t>(index);
    }
    (*slot)[kReplacementCharacter] = 0;
  }
  // Entries that were not filled keep the zero of their allocation, which means that the character
  // has no byte in this set.
  return slot->data();
}

bool UTLocale::GetUnicodeUpper128(std::span<char16_t, kAsciiValues> map,
                                  const CharsetInfo* src) const {
  if (!IsSingleByte(src)) return false;
  if (const char16_t* built_in = src->to_utf16_upper128()) {
    std::copy_n(built_in, map.size(), map.begin());
    return true;
  }
  return os_generate_unicode_map_upper128(map, src) || icu_generate_unicode_map_upper128(map, src);
}

bool UTLocale::icu_generate_unicode_map_upper128(std::span<char16_t, kAsciiValues> map,
                                                 const CharsetInfo* src) const {
  // The input is the bytes 0x80 to 0xFF in order, so unit 0 of the result belongs to byte 0x80.
  std::array<uint8_t, kAsciiValues> bytes;
  std::iota(bytes.begin(), bytes.end(), kAsciiValues);
  return ConvertExactly(*icu_, src, &IcuConverter::ToUnicode, BytesOf(map), bytes);
}

bool UTLocale::icu_generate_upper128(std::span<uint8_t, kAsciiValues> upper128,
                                     const CharsetInfo* dest, const CharsetInfo* src) const {
  std::array<char16_t, kAsciiValues> units;
  // UTF-16 is the middle step, and a failure in either half fails the pair.
  return icu_generate_unicode_map_upper128(units, src) &&
         ConvertExactly(*icu_, dest, &IcuConverter::FromUnicode, upper128, BytesOf(units));
}

}  // namespace admintool
