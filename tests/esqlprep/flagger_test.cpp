// What the program itself does not reach of the flagger and the keyword table.

#include <gtest/gtest.h>

#include "esqlprep/flagger/sql_flagger.h"
#include "esqlprep/input/source_charset.h"
#include "esqlprep/scanner/keywords.h"

namespace admintool::esqlprep {
namespace {

TEST(SQLFlagger, TracksPackagesInsteadOfReporting) {
  SQLFlagger flagger;
  flagger.setErrorLevel(0);
  // A level of 0 does not read back as 0.
  EXPECT_EQ(flagger.getErrorLevel(), 0x8001U);

  SQLFlagger::Packages packages;
  flagger.trackPackages(&packages, level::kPackages1999);
  for (const auto feature : {FEAT_BUILTIN_cardinality, FEAT_MERGE_ANSI})
    flagger.featureUsed(feature);
  EXPECT_FALSE(flagger.setIgnoreFeatures(true));
  flagger.featureUsed(FEAT_EMBSTMT_CLOSE);

  // The flagger fills the set through the pointer it was given. Of the three features used, one
  // bit is all that may result, and no error is recorded.
  EXPECT_EQ(packages, SQLFlagger::Packages().set(1));
  EXPECT_FALSE(flagger.errorSet());
  EXPECT_EQ(SQLFlagger::getId(FEAT_EMBSTMT_CLOSE), "B031");
  EXPECT_EQ(SQLFlagger::getName(FEAT_EMBSTMT_CONNECT), 15177U);
}

TEST(Keywords, HaveTheirNumbersAndNeedQuotes) {
  // A token's number is 256 plus its row, so this one pins SELECT to row 592. The loop below would
  // still pass if a row were inserted before it and all later numbers moved.
  EXPECT_EQ(find_token("SeLeCt"), 848);
  for (size_t row = 0; row < std::size(SQL_Tokens); ++row) {
    EXPECT_EQ(find_token(SQL_Tokens[row]), 256 + row) << SQL_Tokens[row];
  }

  const SourceCharset charset("UTF8BIN");
  for (const char* name : {"zone", "1a", "a b", ""})
    EXPECT_TRUE(needs_quotes(charset, name)) << name;
  // A keyword with a letter added is an ordinary name, and a letter outside ASCII needs no quotes
  // either.
  for (const char* name : {"selectx", "#_a$1@", "é"})
    EXPECT_FALSE(needs_quotes(charset, name)) << name;
}

}  // namespace
}  // namespace admintool::esqlprep
