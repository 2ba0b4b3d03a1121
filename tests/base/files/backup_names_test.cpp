/*
 * Checks numbered and dated backup names against real files in a temporary directory. The numbered
 * tests set up files, rename one and compare what is left. The dated tests share a fixture that
 * fixes the time zone first and then computes the stem of the expected names.
 */
#include "base/files/backup_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "support/faults.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Files = std::map<std::string, std::string>;

// One comparison of this map catches a missing, extra or wrongly filled file. Entries are read as
// files, so subdirectories must be gone before the call.
Files Listing(const TempDir& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files[entry.path().filename()] = ReadFile(entry.path());
  }
  return files;
}

TEST(NumberedBackups, Rotate) {
  struct Case {
    int count;
    Files before;
    Files after;
  };
  // Count -1 keeps a single .old, and 0 counts on without dropping a backup. A positive count
  // fills the lowest free number; once full it drops log.1 and moves the rest down, so with 3 the
  // contents a, b, c become b, c, new.
  const Case cases[] = {
      {-1, {{"log", "new"}, {"log.old", "a"}}, {{"log.old", "new"}}},
      {0, {{"log", "new"}, {"log.1", "a"}}, {{"log.1", "a"}, {"log.2", "new"}}},
      {3, {{"log", "new"}, {"log.2", "b"}}, {{"log.1", "new"}, {"log.2", "b"}}},
      {1, {{"log", "new"}, {"log.1", "a"}}, {{"log.1", "new"}}},
      {3,
       {{"log", "new"}, {"log.1", "a"}, {"log.2", "b"}, {"log.3", "c"}},
       {{"log.1", "b"}, {"log.2", "c"}, {"log.3", "new"}}},
      // Without the file itself no backup is given up.
      {-1, {{"log.old", "a"}}, {{"log.old", "a"}}},
      {1, {{"log.1", "a"}}, {{"log.1", "a"}}},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    for (const auto& [name, contents] : c.before) WriteFile(dir / name, contents);
    EXPECT_EQ(RenameVersionedFile(dir / "log", c.count), c.before.contains("log"));
    EXPECT_EQ(Listing(dir), c.after);
  }
}

TEST(NumberedBackups, UnlimitedOnesEndAtAThousand) {
  const TempDir dir;
  for (int i = 1; i < 1000; ++i) {
    // Dangling links occupy 1 to 999, so a check that followed links would take these names for
    // free.
    std::filesystem::create_symlink("nowhere", MakeVersionedName(dir / "log", i));
  }
  for (const bool room : {true, false}) {
    WriteFile(dir / "log", room ? "first" : "second");
    EXPECT_EQ(RenameVersionedFile(dir / "log", 0), room);
  }
  EXPECT_EQ(ReadFile(dir / "log.1000"), "first");
  EXPECT_EQ(ReadFile(dir / "log"), "second");
}

class DatedBackups : public testing::Test {
 protected:
  // Moves the time zone to where it is noon, so that the date cannot change during a test.
  static std::string NoonZone() { return "XXX" + std::to_string(time(nullptr) / 3600 % 24 - 12); }
  static std::string Today() {
    tzset();
    const time_t now = time(nullptr);
    char text[9];
    strftime(text, sizeof text, "%Y%m%d", localtime(&now));
    // Drops the century: 20240131 becomes 240131.
    return text + 2;
  }
  void SetUp() override { WriteFile(path_, contents_); }

  // Must precede stem_, because members are initialized in order of declaration and Today()
  // depends on TZ. A POSIX offset is subtracted from UTC: at 15 hours UTC the zone is XXX3 and
  // local time is 12.
  const test::ScopedEnv zone_{"TZ", NoonZone()};
  const TempDir dir_;
  const std::string stem_ = dir_ / Today();
  const std::string path_ = dir_ / "db.log";
  const std::string contents_ = std::string(10'000, 'x');
};

TEST_F(DatedBackups, CountUpPastEveryTakenName) {
  EXPECT_EQ(CopyFileUsingDate(path_, "bak"), stem_ + "00.bak");
  EXPECT_EQ(ReadFile(stem_ + "00.bak"), contents_);
  // The extension with its dot must continue the same series, 01 to 99.
  for (int i = 1; i < 100; ++i) ASSERT_TRUE(CopyFileUsingDate(path_, ".bak"));
  // A backup the user cannot open still has its name taken, so counting must not stop at 42.
  _posix_chmod(stem_ + "42.bak", 0);
  _posix_chmod(path_, 0666);

  const test::Unprivileged user(dir_.path());
  EXPECT_TRUE(RenameFileUsingDate(path_, "bak"));
  EXPECT_EQ(ReadFile(stem_ + "100.bak"), contents_);
  EXPECT_FALSE(PathExists(path_));
}

TEST_F(DatedBackups, FailuresLeaveOnlyTheSource) {
  {
    const test::WriteFault fault(2);
    EXPECT_FALSE(CopyFileUsingDate(path_, "bak"));
    EXPECT_EQ(errno, ENOSPC);
  }
  std::filesystem::create_directory(dir_ / "unreadable");
  EXPECT_FALSE(CopyFileUsingDate(dir_ / "unreadable", "bak"));
  // Listing() below would otherwise trip over the directory.
  std::filesystem::remove(dir_ / "unreadable");

  // The source is still readable, yet without write permission both calls refuse it.
  _posix_chmod(path_, 0444);
  const test::Unprivileged user(dir_.path());
  EXPECT_FALSE(CopyFileUsingDate(path_, "bak"));
  EXPECT_FALSE(RenameFileUsingDate(path_, "bak"));
  EXPECT_EQ(Listing(dir_), (Files{{"db.log", contents_}}));
}

}  // namespace
}  // namespace admintool
