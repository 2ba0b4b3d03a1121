/*
 * Builds the collations of a database and answers its questions about text through them. Make sets
 * up two rule sets from the catalog options, one for CHAR in the database's character set and one
 * for NCHAR in UTF-8, and hands out the object only when both succeed. Afterwards its methods are
 * const and choose a rule set by family. Lengths and cuts are counted in characters where the
 * family can have characters of several bytes, and in bytes elsewhere.
 */
#include "dbserver/values/text_rules.h"

#include <algorithm>

#include "dbserver/engine/engine.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"
#include "locale/collation/tailoring.h"

namespace dbserver {

using admintool::CharsetInfo;
using admintool::CollationInfo;
using admintool::UTCollationTailoring;
using admintool::UTLocale;

namespace {

// It needs no ICU, so a database that names no collation starts anywhere.
constexpr const char* kDefaultCollation = "UTF8BIN";

// A rule of 0 leaves the collation's own setting alone. Respecting case also turns on accent
// sensitivity, so the accent rule has to be applied afterwards to have the last word: case 'R'
// with accent 'I' ends up sensitive to case but not to accents.
void ApplyRules(const CatalogOptions& options, UTCollationTailoring& tailoring) {
  if (options.case_rule != 0) {
    const bool respect = options.case_rule == 'R';
    tailoring.set_case_sensitivity(respect ? admintool::CASE_SENSITIVE
                                           : admintool::CASE_INSENSITIVE);
    if (respect) tailoring.set_accent_sensitivity(admintool::ACCENT_SENSITIVE);
  }
  if (options.accent_rule == 'R') tailoring.set_accent_sensitivity(admintool::ACCENT_SENSITIVE);
  if (options.accent_rule == 'I') tailoring.set_accent_sensitivity(admintool::ACCENT_INSENSITIVE);
  if (options.accent_rule == 'F') {
    tailoring.set_accent_sensitivity(admintool::ACCENT_SENSITIVE_FRENCH);
  }
}

}  // namespace

// One rule set: the collation object that compares, and the text that names it. Set must succeed
// before either is used.
struct TextRules::Collation {
  // A null `charset` means the collation's own, or UTF-8 if it has none.
  Status Set(const std::string& wanted, const CharsetInfo* charset, const CatalogOptions& options) {
    UTCollationTailoring tailoring;
    const CollationInfo* info = UTLocale::GetCollationInfoAndTailoring(wanted.c_str(), &tailoring);
    if (info == nullptr) return Fail(Code::kItemNotFound, "There is no collation '", wanted, "'.");
    if (charset == nullptr) charset = info->required_charset();
    if (charset == nullptr) charset = UTLocale::UTF8();
    ApplyRules(options, tailoring);
    // ApplyRules has changed the tailoring, so its strings are rebuilt before the collation is set
    // up from it and before GetTailoringOptions is read for the specification.
    if (!tailoring.rebuild_locale_strings()) return Fail(Code::kOutOfMemory, "Out of memory.");

    admintool::a_packed_collation_order order;
    // Only a legacy collation has a packed order to fetch; in other cases a null order is passed
    // on.
    const bool legacy = info->is_legacy() && info->get_packed_legacy_collation(&order);
    if (!rules.do_set_collation(&admintool::Locale, info, charset, legacy ? &order : nullptr,
                                tailoring)) {
      return Fail(Code::kItemNotFound, "The collation '", wanted,
                  "' is not available for the character set ", charset->orv_label(), '.');
    }
    specification = info->orv_collation_label();
    const std::string& tailored = tailoring.GetTailoringOptions();
    if (!tailored.empty()) specification += Concat('(', tailored, ')');
    return {};
  }

  admintool::UTCollation rules;
  std::string specification;
};

TextRules::TextRules()
    : char_(std::make_unique<Collation>()), national_(std::make_unique<Collation>()) {}

// Defined here because destroying the unique_ptr members needs the complete Collation, which the
// header only declares.
TextRules::~TextRules() = default;

Result<std::unique_ptr<TextRules>> TextRules::Make(const CatalogOptions& options) {
  const CharsetInfo* charset = nullptr;
  if (!options.encoding.empty()) charset = TRY(GetCharset(options.encoding));
  std::string collation = options.collation;
  if (collation.empty()) {
    // Without a collation in the options, the character set's usual one for English is taken. If
    // no encoding is named, or nothing is found for it, the default applies.
    const CollationInfo* usual =
        charset != nullptr ? UTLocale::FindCollation(charset, UTLocale::English()) : nullptr;
    collation = usual != nullptr ? usual->orv_collation_label() : kDefaultCollation;
  }

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TextRules> text(new TextRules);
  text->blank_padding_ = options.blank_padding;
  TRY(text->char_->Set(collation, charset, options));
  TRY(text->national_->Set(
      options.nchar_collation.empty() ? kDefaultCollation : options.nchar_collation,
      UTLocale::UTF8(), options));
  // Comes after Set, since both the character set and the byte lengths are read from the finished
  // CHAR rules. A byte is marked when exactly one more follows it, as the first byte of a two-byte
  // character does. For UTF-8 the table stays as it was initialized.
  if (text->charset() != UTLocale::UTF8()) {
    for (size_t byte = 0; byte < text->lead_bytes_.size(); ++byte) {
      text->lead_bytes_[byte] = text->char_->rules.nbytes_following(byte) == 1;
    }
  }
  return text;
}

// Every family but kNationalText gets the CHAR rules, binary ones included, so callers that want
// plain bytes must check the family first, as Compare does.
const admintool::UTCollation& TextRules::collation(Family family) const {
  return (family == Family::kNationalText ? national_ : char_)->rules;
}

const std::string& TextRules::specification(Family family) const {
  return (family == Family::kNationalText ? national_ : char_)->specification;
}

const CharsetInfo* TextRules::charset() const { return char_->rules.charset(); }

bool TextRules::case_sensitive() const {
  return char_->rules.get_case_sensitivity() != admintool::CASE_INSENSITIVE;
}

int TextRules::Compare(std::string_view a, std::string_view b, Family family) const {
  // Binary and bit strings compare byte by byte, and their trailing blanks count even with blank
  // padding.
  if (!IsText(family)) return a.compare(b);
  if (blank_padding_) {
    a = WithoutTrailingBlanks(a);
    b = WithoutTrailingBlanks(b);
  }
  // Identical bytes need no collation. Different bytes may still compare as 0, for example when
  // case is ignored.
  return a == b ? 0 : collation(family).trancmp(a, b);
}

bool TextRules::HasLongCharacters(Family family) const {
  return family == Family::kNationalText || (family == Family::kText && char_->rules.is_mbcs());
}

size_t TextRules::BytesOf(std::string_view text, size_t characters, Family family) const {
  // A character takes at least one byte, so a count that reaches the text's size covers all of it
  // without a walk.
  if (!HasLongCharacters(family) || characters >= text.size()) {
    return std::min(characters, text.size());
  }
  size_t bytes = 0;
  for (; characters > 0 && bytes < text.size(); --characters) {
    // The first byte of each character tells its length. In UTF-8, the first 2 characters of "éab"
    // take 2 + 1 = 3 bytes.
    bytes += collation(family).nbytes_in_char(text[bytes]);
  }
  // A text cut off within its last character can push the sum past the end.
  return std::min(bytes, text.size());
}

size_t TextRules::Length(std::string_view text, Family family) const {
  return HasLongCharacters(family) ? collation(family).num_characters(text) : text.size();
}

size_t TextRules::WholeCharacters(std::string_view text, size_t limit, Family family) const {
  // Below this line `limit` is less than the size, so `limit + 1` stays within the text. For "aé"
  // in UTF-8, a limit of 2 would split the second character, and the answer is 1.
  if (limit >= text.size() || !HasLongCharacters(family)) return std::min(limit, text.size());
  return collation(family).prev_character(text, limit + 1);
}

std::string TextRules::ToNational(std::string_view text) const {
  return Recode(text, UTLocale::UTF8(), charset());
}

std::string TextRules::FromNational(std::string_view text) const {
  return Recode(text, charset(), UTLocale::UTF8());
}

std::string Recode(std::string_view text, const CharsetInfo* to, const CharsetInfo* from) {
  // Character sets are compared by address; the same one means a plain copy without a converter.
  if (to == from) return std::string(text);
  std::string converted;
  admintool::CharsetConverter(&admintool::Locale, to, from).Convert(converted, text);
  return converted;
}

Result<const CharsetInfo*> GetCharset(std::string_view label) {
  if (const CharsetInfo* charset = UTLocale::GetCharsetInfoFromLabel(label)) return charset;
  return Fail(Code::kItemNotFound, "There is no character set '", label, "'.");
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  // For a text that is empty or all blanks the search gives npos, and adding 1 wraps it to 0,
  // which leaves an empty view.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace dbserver
