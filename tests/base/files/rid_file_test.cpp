/*
 * Writes id files, compares them byte for byte and reads them back, then feeds damaged contents to
 * the reader. The fixture keeps one path and one id string, which each extraction fills. Sizes are
 * chosen at the limits, where one more byte has to be refused.
 */
#include "base/files/rid_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;

const std::string kBegin = "\xDA\x7A\xBA\x5E\x52\x49\x44\x3D";
// The same eight bytes as the opening marker in reverse order; the two together are the 16 in the
// sizes below.
const std::string kEnd = "\x3D\x44\x49\x52\x5E\xBA\x7A\xDA";

class RidFile : public testing::Test {
 protected:
  RidResult Extract(const std::string& contents) {
    test::WriteFile(path_, contents);
    return extractRid(path_, id_);
  }

  const test::TempDir dir_;
  const std::string path_ = dir_ / "db.rid";
  std::string id_;
};

TEST_F(RidFile, HasItsFormatAndReadsBack) {
  const std::string longest_id(128, 'i');
  // Leaves room for the markers, the newline and the id: 1903 + 1 + 128 + 16 gives exactly 2048
  // bytes.
  const std::string longest_comment(2048 - 16 - 1 - 128, 'c');
  const struct {
    std::optional<std::string> comment;
    std::string id;
    std::string heading;
  } cases[] = {
      {longest_comment, longest_id, longest_comment + "\n"},
      {"## x", "R1", "## x\n"},
      {"", "R1", "\n"},
      {std::nullopt, "R", ""},
  };
  // An empty comment still writes its newline, while no comment writes nothing. The longest file
  // comes first, so later ones must replace it completely.
  for (const auto& c : cases) {
    ASSERT_EQ(createRidFile(path_, c.comment, c.id), RidResult::kOk);
    EXPECT_EQ(ReadFile(path_), c.heading + kBegin + c.id + kEnd);
    EXPECT_EQ(extractRid(path_, id_), RidResult::kOk);
    EXPECT_EQ(id_, c.id);
  }
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms{0600});
}

TEST_F(RidFile, RefusesWhatCouldNotBeReadBack) {
  test::WriteFile(path_, "earlier");
  EXPECT_EQ(createRidFile(path_, "c", ""), RidResult::kNoId);
  EXPECT_EQ(createRidFile(path_, "c", std::string(129, 'i')), RidResult::kIdTooLong);
  // 2030 + 1 + 2 + 16 is 2049, one byte over the limit.
  EXPECT_EQ(createRidFile(path_, std::string(2048 - 16 - 2, 'c'), "R1"), RidResult::kFileTooLong);
  // Arguments are checked before the file is touched, so the earlier contents survive the three
  // refusals.
  EXPECT_EQ(ReadFile(path_), "earlier");
  EXPECT_EQ(createRidFile(dir_ / "no/dir", "c", "R1"), RidResult::kCannotCreate);
  // This device opens normally and fails on writing.
  EXPECT_EQ(createRidFile("/dev/full", "c", "R1"), RidResult::kCannotWrite);
}

TEST_F(RidFile, NamesTheDamage) {
  // Has to run before Extract() creates the file.
  EXPECT_EQ(extractRid(path_, id_), RidResult::kCannotOpen);
  EXPECT_EQ(extractRid(dir_.path(), id_), RidResult::kCannotRead);
  EXPECT_EQ(Extract(""), RidResult::kNoMarker);
  EXPECT_EQ(Extract("comment" + kBegin + kEnd), RidResult::kNoMarker);
  // An opening marker without its end counts as too long, however short the file is.
  EXPECT_EQ(Extract(kBegin + "an id cut short"), RidResult::kFileTooLong);
  EXPECT_EQ(Extract(kBegin + std::string(2033, 'i') + kEnd), RidResult::kFileTooLong);
  // A closing marker in front is skipped, and the first complete pair wins.
  EXPECT_EQ(Extract(kEnd + kBegin + "first" + kEnd + kBegin + "second" + kEnd), RidResult::kOk);
  EXPECT_EQ(id_, "first");
}

}  // namespace
}  // namespace admintool
