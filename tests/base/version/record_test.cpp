#include "base/version/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/version/file_version.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;
using test::WriteFile;

// The marker and `entries`, in which "|" stands for a NUL.
std::string Record(std::string entries) {
  std::replace(entries.begin(), entries.end(), '|', '\0');
  return "@@==Version==@1@" + entries;
}

std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  while (count-- > 0) repeated += text;
  return repeated;
}

const std::string kSample = Record(
    "MODULE=m|VERSION_MAJOR=16|VERSION_MINOR=1|VERSION_PATCH=2|build_number=345|HOST=a=b|"
    "EXTENSIONS=A2,B0:C10||aacccccccccc");

class VersionRecord : public testing::Test {
 protected:
  bool Read(const std::string& contents) {
    WriteFile(path_, contents);
    const bool found = __Get_dbversion_info(path_, info_, false) == FOUND_DBVERSION;
    tc from_memory;
    EXPECT_EQ(__Get_dbversion_info_mem(contents, from_memory),
              found ? static_cast<int64_t>(info_.file_offset) : -1);
    EXPECT_EQ(from_memory, info_);
    return found;
  }

  const test::TempDir dir_;
  const std::string path_ = dir_ / "file";
  tc info_;
};

TEST_F(VersionRecord, IsFoundWhereverTheChunksCutIt) {
  const std::string decoy = Record("|");
  for (size_t start = 4060; start <= 4100; ++start) {
    ASSERT_TRUE(Read(decoy + std::string(start - decoy.size(), '@') + kSample + Repeat("x", 5000)));
    EXPECT_EQ(info_.file_offset, start + 16);
    EXPECT_EQ(info_.buffer.size(), 4096U);
    EXPECT_EQ(info_.data_length, kSample.size() - 16);
  }
}

TEST_F(VersionRecord, LookUps) {
  ASSERT_TRUE(Read(kSample));
  EXPECT_EQ(__Find_arg_index(&info_, "version_major"), 1);
  EXPECT_STREQ(__Find_arg(&info_, "HOST"), "a=b");
  EXPECT_EQ(__Find_arg(&info_, "VERSION"), nullptr);
  EXPECT_STREQ(__Find_arg_safe(&info_, "MODULE", "def"), "m");
  EXPECT_STREQ(__Find_arg_safe(&info_, "NONE", "def"), "def");
  EXPECT_STREQ(__Find_arg_safe(&info_, "NONE", nullptr), "NONE");
  EXPECT_EQ(__Find_arg_safe(nullptr, "NONE", nullptr), nullptr);
  ASSERT_EQ(__Find_ext_index(&info_, "Cx"), 2);
  EXPECT_EQ(info_.exts[2].value, "cccccccccc");
  EXPECT_EQ(__Find_ext_index(&info_, "c"), -1);
}

TEST_F(VersionRecord, LimitsAndDamage) {
  EXPECT_TRUE(Read(Record(Repeat("A=1|", 100) + "|")));
  EXPECT_TRUE(Read(Record("EXTENSIONS=" + Repeat("A0", 32) + "||")));
  EXPECT_TRUE(Read(Record("A=" + Repeat("x", 4093) + "||")));
  for (const std::string& entries : std::vector<std::string>{
           "", "A", "A=1|B=2", "A=1|no equal sign||", Repeat("A=1|", 101) + "|",
           "A=" + Repeat("x", 4094) + "||", "EXTENSIONS=" + Repeat("A0", 33) + "||",
           "EXTENSIONS=A2B2||abc", "EXTENSIONS=A||", "EXTENSIONS=A1B18446744073709551615||a"}) {
    EXPECT_FALSE(Read(Record(entries))) << entries;
    EXPECT_EQ(info_, tc{});
  }
}

TEST_F(VersionRecord, ALinkIsFollowedOnlyOnRequest) {
  WriteFile(path_, kSample);
  std::filesystem::create_symlink(path_, dir_ / "link");
  EXPECT_EQ(__Get_dbversion_info(dir_ / "link", info_, false), FOUND_NOTHING);
  EXPECT_EQ(__Get_dbversion_info(dir_ / "link", info_, true), FOUND_DBVERSION);
  EXPECT_EQ(__Get_dbversion_info(dir_.path(), info_, true), FOUND_NOTHING);
}

TEST_F(VersionRecord, BlankingChangesOnlyWhatIsNamed) {
  ASSERT_TRUE(Read("head" + Record("HOST=h|K=v|EXTENSIONS=A2,B1||aabtail")));
  EXPECT_TRUE(__Zap_dbversion_info(path_, info_, "host", ""));
  EXPECT_TRUE(__Zap_dbversion_info(path_, info_, "none", "ZA"));
  const std::string blanked = "head" + Record("\1\1\1\1\1\1|K=v|EXTENSIONS=?2,B1||||btail");
  EXPECT_EQ(ReadFile(path_), blanked);

  ASSERT_TRUE(Read(blanked));
  EXPECT_EQ(info_.args[0], (ta{"\1\1\1\1\1\1", false, "", 0}));
  EXPECT_EQ(info_.exts[1].value, "b");

  WriteFile(path_, blanked.substr(0, blanked.size() - 1));
  EXPECT_FALSE(__Zap_dbversion_info(path_, info_, "K", ""));
}

TEST_F(VersionRecord, FileVersionNeedsAllFourNumbers) {
  QDFileVersion version;
  WriteFile(path_, kSample);
  EXPECT_TRUE(version.set_from_file(path_));
  WriteFile(path_, Record("VERSION_MAJOR=9|VERSION_MINOR=9|VERSION_PATCH=9||"));
  EXPECT_FALSE(version.set_from_file(path_));
  EXPECT_FALSE(version.set("7.8.9"));
  EXPECT_EQ(version.as_string(), "16.1.2.345");
  EXPECT_TRUE(version.set("0x10.010.-1.4"));
  EXPECT_EQ(version.as_string(), "16.8.-1.4");
}

}  // namespace
}  // namespace admintool
