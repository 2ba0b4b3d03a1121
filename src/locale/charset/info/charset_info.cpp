/*
 * Matches character set labels and answers what a row can say of itself, such as its byte order
 * mark or a label to show. equal_charset_labels() is the comparison behind both match_label() and
 * the UTF-16 label check. It walks the two strings side by side and steps over separators as it
 * goes, so no normalised copy is built.
 */
#include "locale/charset/info/charset_info.h"

#include <algorithm>

#include "base/text/ascii.h"

namespace admintool {
namespace {

void SkipSeparators(std::string_view& label) {
  while (label.starts_with(' ') || label.starts_with('-') || label.starts_with('_')) {
    label.remove_prefix(1);
  }
}

const char* CanonicalLabel(const CharsetInfo& charset, uint32_t standard) {
  switch (standard) {
    case label_standard::kIana:
      return charset.iana_label();
    case label_standard::kMime:
      return charset.mime_label();
    case label_standard::kJava:
      return charset.java_label();
    case label_standard::kIcu:
      return charset.icu_label();
    case label_standard::kHbx:
      return charset.hbx_label();
    // Own labels, kMicrosoft, kIbm, kIcuFull and masks of several standards all end here, and
    // safe_label() turns the null into orv_label().
    default:
      return nullptr;
  }
}

}  // namespace

// Separators are dropped before the test for the end, so trailing ones do not count either:
// "UTF-8" equals "utf8_". Two labels made of separators alone are equal.
bool equal_charset_labels(std::string_view first, std::string_view second) {
  for (;; first.remove_prefix(1), second.remove_prefix(1)) {
    SkipSeparators(first);
    SkipSeparators(second);
    if (first.empty() || second.empty()) return first.empty() && second.empty();
    if (AsciiToLower(first.front()) != AsciiToLower(second.front())) return false;
  }
}

ByteView CharsetInfo::get_BOM() const {
  switch (id()) {
    case CharsetId::kUtf8:
      return AsBytes("\xEF\xBB\xBF");
    case CharsetId::kUtf16LE:
      return AsBytes("\xFF\xFE");
    case CharsetId::kUtf16BE:
      return AsBytes("\xFE\xFF");
    default:
      return {};
  }
}

bool CharsetInfo::match_label(std::string_view label, uint32_t standards) const {
  // The test of the first letter below needs a real character at the front. A label that is empty
  // or all separators matches nothing.
  SkipSeparators(label);
  if (label.empty()) return false;
  const char initial = AsciiToLower(label.front());
  // Table labels must not be empty, since front() is read unchecked, and one that began with a
  // separator would not pass the first-letter test.
  for (const a_charset_label& known : row_.labels) {
    if (AsciiToLower(known.label.front()) == initial && (known.standards & standards) &&
        equal_charset_labels(known.label, label)) {
      return true;
    }
  }
  return false;
}

const char* CharsetInfo::safe_label(const CharsetInfo* charset, uint32_t preferred_standard) {
  if (!charset) return "unknown";
  const char* label = CanonicalLabel(*charset, preferred_standard);
  return label ? label : charset->orv_label();
}

bool CharsetInfo::is_UTF16_explicit_endian_label(std::string_view label) {
  static constexpr std::string_view kLabels[] = {"UTF16BE", "UTF16LE", "UTF16PE", "UTF16OE"};
  return std::ranges::any_of(
      kLabels, [&](std::string_view known) { return equal_charset_labels(known, label); });
}

}  // namespace admintool
