// The date object: the names, collation and conventions with which dates are written and read.
#pragma once

#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "locale/datetime/date.h"
#include "locale/datetime/names.h"
#include "locale/datetime/parse.h"

namespace admintool {

class UTLangStringBase;

// Any number of threads may use the const members, as long as none changes the object.
class JDateBase {
 public:
  // The collation must outlive the object; null means ASCII.
  explicit JDateBase(const UTCollation* collation) : collation_(collation) {}

  // Takes the first three languages, which must outlive the object.
  void SetStrings(std::span<const a_jdate_langstrings* const> languages);

  // Writes `time` by a picture (see picture.h), whatever its length.
  std::string Format(const datetime& time, std::string_view picture, int zone_offset = 0) const;

  // Reads a text free-form, or by a picture (see parse.h).
  std::optional<datetime> Parse(std::string_view text, int* zone_offset = nullptr) const;
  std::optional<datetime> Parse(std::string_view text, std::string_view picture) const;

  const UTCollation* collation() const { return collation_; }
  const a_jdate_langstring_set& languages() const { return languages_; }
  // The names to write with: those of the first language whose names are loaded.
  const a_jdate_langstrings& names() const;
  // The bytes in the longest name or marker of any language.
  size_t longest_date_string() const { return longest_date_string_; }

 protected:
  void recompute_longest();

 private:
  const UTCollation* collation_;
  a_date_order date_order_ = a_date_order::YMD;
  unsigned century_cutoff_ = kDefaultCenturyCutoff;
  size_t longest_date_string_ = 0;
  a_jdate_langstring_set languages_;
};

// Knows the names of the language resource between Init and Fini, and the English ones always.
class JDate : public JDateBase {
 public:
  explicit JDate(const UTCollation* collation);
  JDate(const JDate&) = delete;
  JDate& operator=(const JDate&) = delete;

  void Init(const UTLangStringBase& strings);
  void Fini();

 private:
  std::forward_list<std::string> texts_;  // what `own_names_` refers to
  a_jdate_langstrings own_names_;
};

// The process-wide date object, over OSCollation.
extern JDate OSJDate;

}  // namespace admintool
