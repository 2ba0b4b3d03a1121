/*
 * Fills the fixed-size record of a collation, writes it behind a two-byte header and reads it
 * back. The second set method builds on the first, and both cut their texts with SetText. The
 * record travels as its raw memory, so the order and size of its fields are part of the format.
 * Reading goes through a local record, which replaces the object only once all checks have passed.
 */
#include "locale/collation/custom_collation.h"

#include <algorithm>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "locale/collation/tailoring.h"

namespace admintool {
namespace {

// The header's own length, and the version of the record.
constexpr uint8_t kHeader[] = {2, 0};
static_assert(sizeof kHeader + sizeof(a_custom_collation_info) ==
              a_custom_collation_info::kSerializedSize);

// One byte is kept for the terminator, so a field of 51 holds at most 50 bytes of text. The zeros
// up to the end also wipe a longer text that was there before.
void SetText(std::span<char> field, std::string_view text) {
  const size_t length = text.copy(field.data(), field.size() - 1);
  std::fill(field.begin() + length, field.end(), '\0');
}

// A stream may deliver less than it was asked for without having ended.
bool ReadExactly(UTIStream& input, void* buffer, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t count = input.get(static_cast<char*>(buffer) + done, size - done);
    if (count == 0) return false;
    done += count;
  }
  return true;
}

}  // namespace

void a_custom_collation_info::set(std::string_view orv_label, std::string_view name,
                                  const a_packed_collation_order& order, std::string_view charset) {
  SetText(orv_collation_label, orv_label);
  SetText(charset_label, charset);
  SetText(description, name);
  collation_type = a_collation_type::kLegacy;
  packed = order;
}

// The short form runs first, as it sets the type to kLegacy and empties the description. The
// collation's own type has to be stored after it.
void a_custom_collation_info::set(const CollationInfo& collation, const CharsetInfo& charset,
                                  const a_packed_collation_order* order,
                                  const UTCollationTailoring& utc_tailoring) {
  set(collation.orv_collation_label(), "", order != nullptr ? *order : a_packed_collation_order{},
      charset.orv_label());
  SetText(hbx_so_case, collation.so_case());
  SetText(hbx_so_caseless, collation.so_caseless());
  SetText(tailoring, utc_tailoring.GetICULocale());
  case_sensitivity = utc_tailoring.case_sensitivity();
  accent_sensitivity = utc_tailoring.accent_sensitivity();
  punctuation_sensitivity = utc_tailoring.punctuation_sensitivity();
  collation_type = collation.collation_type();
}

bool a_custom_collation_info::serialize(UTOStream& output) const {
  return output.put(kHeader, sizeof kHeader) == sizeof kHeader &&
         output.put(this, sizeof *this) == sizeof *this;
}

bool a_custom_collation_info::deserialize(UTIStream& input) {
  uint8_t header[sizeof kHeader];
  a_custom_collation_info record;
  uint8_t surplus;
  // Input that goes on after the record is refused too: one more get must find nothing.
  if (!ReadExactly(input, header, sizeof header) || !std::ranges::equal(header, kHeader) ||
      !ReadExactly(input, &record, sizeof record) || input.get(surplus) != 0) {
    return false;
  }
  *this = record;
  const std::span<char> texts[] = {orv_collation_label, charset_label, hbx_so_case,
                                   hbx_so_caseless,     description,   tailoring};
  // The last byte of a text may have arrived as anything.
  for (const std::span<char> text : texts) text.back() = '\0';
  return true;
}

}  // namespace admintool
