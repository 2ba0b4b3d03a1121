/*
 * Finds where the characters of a text end, and cuts or escapes text on that basis. The
 * constructor settles on a collation and a charset, then tabulates the length that each first byte
 * announces. Left and PPTranExpand walk the text with FirstChar, which relies on that table and on
 * CanFollowLead.
 */
#include "esqlprep/input/source_charset.h"

#include "base/text/ascii.h"
#include "locale/charset/ut_locale.h"

namespace admintool::esqlprep {
namespace {

const CollationInfo* ChooseCollation(std::string_view label) {
  // All three lookups are made before the loop picks the first that is not null.
  for (const CollationInfo* candidate :
       {UTLocale::GetCollationInfoFromLabel(label), UTLocale::FindOSCollation(),
        UTLocale::GetCollationInfoFromLabel("850LATIN1")}) {
    if (candidate) return candidate;
  }
  return UTLocale::GetDefaultCollation();
}

}  // namespace

SourceCharset::SourceCharset(std::string_view collation_label) {
  const CollationInfo* collation = ChooseCollation(collation_label);
  const CharsetInfo* charset = collation->required_charset();
  if (!charset) charset = UTLocale::FindOSCharset();
  // Whatever the result, the collation knows its characters; the order is of no concern here.
  order_.do_set_collation(&Locale, collation, charset, nullptr,
                          UTCollationTailoring(CASE_SENSITIVE));

  collation_label_ = collation->orv_collation_label();
  for (size_t byte = 0; byte < lengths_.size(); ++byte)
    lengths_[byte] = order_.nbytes_in_char(byte);
  ascii_can_follow_lead_ = charset != UTLocale::UTF8() && charset != UTLocale::CESU8();
}

bool SourceCharset::CanFollowLead(char byte) const {
  if (static_cast<uint8_t>(byte) >= kAsciiValues) return true;
  return ascii_can_follow_lead_ && (byte >= '@' || IsAsciiDigit(byte));
}

std::string_view SourceCharset::Left(std::string_view text, size_t count) const {
  // A character has at least one byte, so a text of no more than `count` bytes needs no walk.
  if (text.size() <= count) return text;
  size_t size = 0;
  for (; count > 0 && size < text.size(); --count) size += FirstChar(text.substr(size)).size();
  return text.substr(0, size);
}

std::string SourceCharset::PPTranExpand(std::string_view text, bool c_string) const {
  std::string result;
  bool after_escape = false;
  while (!text.empty()) {
    const std::string_view character = FirstChar(text);
    text.remove_prefix(character.size());
    if (character.size() > 1) {
      for (const uint8_t byte : character) {
        result += {'\\', 'x', kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 0xF]};
      }
    } else {
      // A hex escape in C takes in all hex digits behind it: the bytes C3 A9 and then "a" become
      // \xc3\xa9""a, since \xa9a would be a single escape. A quote ends the escape by itself, as
      // does the backslash of another one.
      if (c_string && after_escape && character != "\"") result += "\"\"";
      result += character;
    }
    after_escape = character.size() > 1;
  }
  return result;
}

}  // namespace admintool::esqlprep
