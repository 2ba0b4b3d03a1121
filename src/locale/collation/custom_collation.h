// The record in which a reload script carries a collation (docs/collations.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "locale/charset/info/collation_info.h"
#include "locale/collation/sensitivity.h"

namespace admintool {

class UTCollationTailoring;
class UTIStream;
class UTOStream;

// Definitions are compared byte for byte, so every byte that carries nothing is zero.
struct a_custom_collation_info {
  static constexpr size_t kSerializedSize = 1830;

  // A legacy collation with its own tables. Texts are cut to their fields.
  void set(std::string_view orv_label, std::string_view name, const a_packed_collation_order& order,
           std::string_view charset);

  // Any collation with its tailoring, which leaves no description and no sort type of its own.
  // `order` may be null.
  void set(const CollationInfo& collation, const CharsetInfo& charset,
           const a_packed_collation_order* order, const UTCollationTailoring& utc_tailoring);

  // False when `output` did not take every byte.
  bool serialize(UTOStream& output) const;

  // False, with the record unchanged, unless `input` holds one record and nothing else. Every text
  // is terminated afterwards.
  bool deserialize(UTIStream& input);

  char orv_collation_label[51] = {};
  char charset_label[51] = {};
  char hbx_so_case[51] = {};
  char hbx_so_caseless[51] = {};
  char description[129] = {};
  char tailoring[193] = {};  // the ICU locale
  uint8_t padding1[2] = {};
  a_case_sensitivity case_sensitivity = CASE_INSENSITIVE;
  an_accent_sensitivity accent_sensitivity = ACCENT_INSENSITIVE;
  a_punctuation_sensitivity punctuation_sensitivity = PUNCTUATION_SENSITIVE_PRIMARY;
  a_collation_type collation_type = {};
  uint8_t padding2[3] = {};
  a_sort_type sort_type = SORTTYPE_UNKNOWN;
  a_packed_collation_order packed = {};
};
static_assert(offsetof(a_custom_collation_info, case_sensitivity) == 528);
static_assert(offsetof(a_custom_collation_info, packed) == 548);
static_assert(sizeof(a_custom_collation_info) == 1828);

}  // namespace admintool
