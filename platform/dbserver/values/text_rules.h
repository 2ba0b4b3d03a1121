// A database's character sets and collations.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbserver/sql/tokenizer.h"
#include "dbserver/types/status.h"
#include "dbserver/types/type.h"

namespace admintool {
class CharsetInfo;
class UTCollation;
}  // namespace admintool

namespace dbserver {

struct CatalogOptions;

inline bool IsText(Family family) {
  return family == Family::kText || family == Family::kNationalText;
}

inline bool IsStringFamily(Family family) { return IsText(family) || family == Family::kBinary; }

// Any thread may use it. Where a function takes a family, kNationalText means NCHAR's rules, kText
// those of CHAR, and any other plain bytes.
class TextRules {
 public:
  // Fails for a label that is unknown, or that does not go with the character set.
  static Result<std::unique_ptr<TextRules>> Make(const CatalogOptions& options);
  ~TextRules();

  const admintool::UTCollation& collation(Family family) const;
  // The collation's label, followed by its tailoring if it has one.
  const std::string& specification(Family family) const;
  const admintool::CharsetInfo* charset() const;  // of CHAR; NCHAR is UTF-8
  const LeadBytes& lead_bytes() const { return lead_bytes_; }
  bool blank_padding() const { return blank_padding_; }
  bool case_sensitive() const;

  // Negative, 0 or positive. With blank padding, trailing blanks do not count.
  int Compare(std::string_view a, std::string_view b, Family family) const;

  // The bytes that the first `characters` characters take, or all if there are fewer.
  size_t BytesOf(std::string_view text, size_t characters, Family family) const;
  size_t Length(std::string_view text, Family family) const;
  // The most bytes, up to `limit`, that end between two characters.
  size_t WholeCharacters(std::string_view text, size_t limit, Family family) const;

  std::string ToNational(std::string_view text) const;
  std::string FromNational(std::string_view text) const;

 private:
  struct Collation;

  TextRules();
  bool HasLongCharacters(Family family) const;

  std::unique_ptr<Collation> char_;
  std::unique_ptr<Collation> national_;
  LeadBytes lead_bytes_;
  bool blank_padding_ = false;
};

// What `to` cannot hold is replaced.
std::string Recode(std::string_view text, const admintool::CharsetInfo* to,
                   const admintool::CharsetInfo* from);

Result<const admintool::CharsetInfo*> GetCharset(std::string_view label);

std::string_view WithoutTrailingBlanks(std::string_view text);

}  // namespace dbserver
