// The descriptions of collations that are not built in.

#include <memory>
#include <string>

#include "base/failure/assertion.h"
#include "base/text/bounded.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/custom_collation.h"

namespace admintool {
namespace {

// A field's text, which may fill the field and lack a terminator.
template <size_t kSize>
std::string TextOf(const char (&field)[kSize]) {
  // The length is capped at the field's size, so a full field is not read past its end.
  return {field, ut_strnlen(field, kSize)};
}

// A record normally carries our own label, which no alias of another set may shadow.
const CharsetInfo* RequiredCharset(const a_custom_collation_info& record) {
  // ICU collations are not tied to one character set, which null expresses.
  if (record.collation_type == a_collation_type::kIcu) return nullptr;
  const std::string label = TextOf(record.charset_label);
  const CharsetInfo* charset = UTLocale::GetCharsetInfoFromLabel(label, label_standard::kOrv);
  // Labels of other standards are tried only after our own has failed.
  return charset ? charset : UTLocale::GetCharsetInfoFromLabel(label);
}

}  // namespace

// Owns the strings that `row_` points to. It stays at one address on the heap, because moving or
// changing a string after its c_str() was taken would leave `row_` with a dangling pointer.
struct CollationInfo::Custom {
  std::string label;
  std::string so_case;
  std::string so_caseless;
  std::string description;
  a_packed_collation_order packed;
};

CollationInfo::CollationInfo(const a_custom_collation_info& record) : row_() {
  auto custom = std::make_unique<Custom>(Custom{.label = TextOf(record.orv_collation_label),
                                                .so_case = TextOf(record.hbx_so_case),
                                                .so_caseless = TextOf(record.hbx_so_caseless),
                                                .packed = record.packed});
  // A record may carry the label of a built-in collation. It then starts from that row and
  // overrides it, and only a label that is not known gets the record's description.
  if (const CollationInfo* built_in = UTLocale::GetCollationInfoFromLabel(custom->label)) {
    row_ = built_in->row_;
    // These defaults must be read before the assignments below point `row_` at the custom strings.
    if (custom->so_case.empty()) custom->so_case = row_.so_case;
    if (custom->so_caseless.empty()) custom->so_caseless = row_.so_caseless;
  } else {
    custom->description = TextOf(record.description);
  }
  row_.orv_collation_label = custom->label.c_str();
  row_.so_case = custom->so_case.c_str();
  row_.so_caseless = custom->so_caseless.c_str();
  // The record decides the type and the required set, even over a built-in row.
  row_.collation_type = record.collation_type;
  row_.required_charset = RequiredCharset(record);
  // Ownership passes on last, since the destructor does not run for a constructor that throws;
  // until here the unique_ptr would free everything.
  custom_ = custom.release();
}

// Custom is complete only in this source file, so the deletion has to happen here. For a built-in
// collation the pointer is null and nothing is done.
void CollationInfo::ReleaseCustom() { delete custom_; }

std::string_view CollationInfo::custom_description() const {
  // The view lives as long as `custom_`, and is empty for built-in collations.
  return custom_ ? custom_->description : std::string_view();
}

const a_packed_collation_order* CollationInfo::get_packed_collation_for_custom_collation() const {
  if (custom_) return &custom_->packed;
  UT_AssertStrFn("Illegal function call for non-custom collation.", __FILE_NAME__, __LINE__);
  // Reached if the assertion handler returns, so a caller may see null.
  return nullptr;
}

}  // namespace admintool
