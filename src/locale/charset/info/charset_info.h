// The built-in character sets. A row lives as long as the program, so two pointers are equal
// exactly when they name the same character set. UTLocale has the lookups.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "locale/charset/info/packed_order.h"

namespace admintool {

// The naming standards that know a label; lookups take a mask of them.
namespace label_standard {
inline constexpr uint32_t kOrv = 0x001;  // our own labels
inline constexpr uint32_t kIana = 0x002;
inline constexpr uint32_t kMime = 0x004;
inline constexpr uint32_t kJava = 0x008;
inline constexpr uint32_t kMicrosoft = 0x010;
inline constexpr uint32_t kIcuFull = 0x020;  // full converter names
inline constexpr uint32_t kIbm = 0x040;
inline constexpr uint32_t kIcu = 0x080;
inline constexpr uint32_t kHbx = 0x100;  // the enterprise server's labels
inline constexpr uint32_t kAll = ~0u;
}  // namespace label_standard

// clang-format off
enum class CharsetId : uint8_t {
  kAscii, kIso8859_1, kIbm850, kIbm437, kRoman8, kMacRoman, kWindows31J, kShiftJis, kEucJp, kGb2312,
  kEucTw, kIso8859_2, kIso8859_5, kIso8859_6, kIso8859_7, kIso8859_8, kIso8859_9, kIso8859_15,
  kMacCyrillic, kMacCentralEurope, kMacGreek, kMacTurkish, kKoi8R, kTis620, kBig5Hkscs, kBig5,
  kEucKr = 27, kIbm852, kIbm855, kIbm856, kIbm857, kIbm860, kIbm861, kIbm862, kIbm863, kIbm864,
  kIbm865, kIbm866, kIbm869, kWindows874, kGb18030, kGbk, kIbm949, kIbm950, kWindows1250,
  kWindows1251, kWindows1252, kWindows1253, kWindows1254, kWindows1255, kWindows1256, kWindows1257,
  kWindows1258, kUtf8, kUtf16LE, kUtf16BE, kCesu8,
};
// clang-format on

inline constexpr size_t kCharsetIdLimit = static_cast<size_t>(CharsetId::kCesu8) + 1;

struct a_charset_label {
  std::string_view label;
  uint32_t standards;
};

// True when the labels differ only in ASCII case, blanks, hyphens and underscores.
bool equal_charset_labels(std::string_view first, std::string_view second);

class CharsetInfo {
 public:
  static constexpr int32_t kNoCid = -1;

  struct Row {
    CharsetId id;
    const char* orv;
    const char* iana = nullptr;
    const char* mime = nullptr;
    const char* icu = nullptr;
    const char* java = nullptr;
    const char* hbx = nullptr;
    std::span<const a_charset_label> labels;
    uint8_t min_size = 1;
    uint8_t max_size = 1;
    int32_t microsoft_cid = kNoCid;
    int32_t product_cid = kNoCid;
    std::string_view substitution;
    const char16_t* upper128 = nullptr;
    const a_packed_collation_order* order = nullptr;
  };

  constexpr explicit CharsetInfo(const Row& row) : row_(row) {}
  CharsetInfo(const CharsetInfo&) = delete;
  CharsetInfo& operator=(const CharsetInfo&) = delete;

  constexpr CharsetId id() const { return row_.id; }
  uint8_t unique_identifier() const { return static_cast<uint8_t>(row_.id); }
  int32_t product_cid() const { return row_.product_cid; }
  int32_t microsoft_cid() const { return row_.microsoft_cid; }

  // The canonical labels. All but the first are null when the standard has no name for the set.
  const char* orv_label() const { return row_.orv; }
  const char* iana_label() const { return row_.iana; }
  const char* mime_label() const { return row_.mime; }
  const char* icu_label() const { return row_.icu; }
  const char* java_label() const { return row_.java; }
  const char* hbx_label() const { return row_.hbx; }
  std::span<const a_charset_label> all_labels() const { return row_.labels; }

  // The nominal bytes per character. Size no buffer from the maximum alone: EUC-TW says 2 and has
  // characters of 4, and CESU-8 says 4 and takes 6 for a surrogate pair.
  size_t min_char_size() const { return row_.min_size; }
  size_t max_char_size() const { return row_.max_size; }
  bool is_mbcs() const { return row_.max_size > 1; }

  // The set's own order, case and attribute tables; null for UTF-16.
  const a_packed_collation_order* get_packed_collation() const { return row_.order; }

  // The characters of the bytes 0x80 to 0xFF, U+FFFD where there is none; null for multi-byte sets.
  const char16_t* to_utf16_upper128() const { return row_.upper128; }

  // What stands in for a character that the set cannot hold.
  ByteView get_substitution_character() const { return AsBytes(row_.substitution); }

  // The byte order mark; empty for all but UTF-8 and UTF-16.
  ByteView get_BOM() const;

  // Whether one of the `standards` knows the set by `label`.
  bool match_label(std::string_view label, uint32_t standards = label_standard::kAll) const;

  // Never null: the label under the preferred standard, else our own, and "unknown" for no set.
  static const char* safe_label(const CharsetInfo* charset,
                                uint32_t preferred_standard = label_standard::kOrv);

  static bool is_UTF16_explicit_endian_label(std::string_view label);

 private:
  Row row_;
};

// Every character set, in the order in which lookups try them.
std::span<const CharsetInfo> AllCharsets();

const CharsetInfo* CharsetById(CharsetId id);

}  // namespace admintool
