/*
 * Checks how names of files beside a database are formed, compared and shortened, and how such
 * files are audited and erased. The first tests work on strings and the current directory alone,
 * while the later ones use real files whose permissions are changed step by step.
 */
#include "storage/file/file_names.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/file_utils.h"
#include "storage/file/audit.h"
#include "storage/file/file_ops.h"
#include "support/message_recorder.h"
#include "support/process_state.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using ::testing::HasSubstr;
using FileNames = test::LibraryTest;

// As the server finds them: every relative name, also one with directories, begins beside the
// database, and a backslash or a colon is an ordinary character.
TEST_F(FileNames, ARelativeNameLiesBesideTheDatabase) {
  // The directory comes from the database and the extension is added only when the name has none:
  // a becomes /data/a.log, but a.l stays a.l. An empty name stays empty.
  EXPECT_EQ(MakeDBFullPath("a", "/data/x.db", "log"), "/data/a.log");
  EXPECT_EQ(MakeDBFullPath("a.l", "x.db", "log"), "a.l");
  EXPECT_EQ(MakeDBFullPath("", "/data/x.db", "log"), "");
  for (const char* name : {"logs/a", "../logs/a", "c:a", "logs\\a"}) {
    EXPECT_EQ(MakeDBFullPath(name, "/data/x.db"), std::string("/data/") + name);
    EXPECT_EQ(MakeDBFullPath(name, "b/x.db"), std::string("b/") + name);
    EXPECT_EQ(MakeDBFullPath(name, "x.db"), name);
  }
  EXPECT_EQ(MakeDBFullPath("/logs/a", "b/x.db"), "/logs/a");
  // The dot in the directory da.ta must not be taken for the start of the extension.
  EXPECT_EQ(MakeFNameExt("/da.ta/x.db", "log"), "x.log");
}

TEST_F(FileNames, ADirectoryIsStrippedOnlyWhenItIsExactlyTheSame) {
  // Takes the name by value, so each call works on a copy, and checks that the result says
  // truthfully whether the name became shorter.
  const auto stripped = [](std::string name, const char* dbname) {
    const size_t length = name.size();
    const bool said = StripSamePath(name, dbname);
    EXPECT_EQ(said, name.size() != length);
    return name;
  };
  EXPECT_EQ(stripped("/data/a/x.log", "/data/a/x.db"), "x.log");
  EXPECT_EQ(stripped("/data/A/x.log", "/data/a/x.db"), "/data/A/x.log");
  EXPECT_EQ(stripped("/data/a/b/x.log", "/data/a/x.db"), "/data/a/b/x.log");

  // A database name without a directory means the current one, here /usr, so /usr/x.log lies
  // beside x.db.
  const test::ScopedDirectory inside("/usr");
  EXPECT_EQ(stripped("/usr/x.log", "x.db"), "x.log");
  // Case is ignored here, unlike in the directories compared above, where A and a differ.
  EXPECT_TRUE(IsSameFilename("/usr/lib/../X.db", "x.DB"));
}

TEST_F(FileNames, PermissionsStopAnEraseButNotAnAudit) {
  const test::TempDir dir;
  test::MessageRecorder errors;
  // Permission bits do not stop root, so the test has to run without those rights.
  const test::Unprivileged user(dir.path());
  const std::string file = dir / "locked/a.db";
  test::WriteFile(file, "data");

  EXPECT_TRUE(AuditUsage("ONE", file) && AuditUsage("TWO", file));
  EXPECT_THAT(test::ReadFile(dir / "locked/a.alg"), testing::ContainsRegex("ONE.*\n.*TWO"));
  EXPECT_FALSE(AuditUsage("THREE", dir / "locked/a.alg")) << "the line would go into the database";

  // Removing a file needs write permission on its directory, which 0500 takes away. With mode 0
  // below, the file cannot even be looked up.
  chmod((dir / "locked").c_str(), 0500);
  EXPECT_FALSE(EraseDBFile(file, errors.callback(), 2));
  EXPECT_FALSE(EraseFile(file, errors.callback(), 2)) << "silent while attempts are left";
  chmod((dir / "locked").c_str(), 0);
  EXPECT_FALSE(EraseDBFile(file, errors.callback()));
  chmod((dir / "locked").c_str(), 0700);
  // The permissions are back, so it is the count of zero attempts that makes this call fail.
  EXPECT_FALSE(EraseDBFile(file, errors.callback(), 0));
  EXPECT_THAT(errors.messages(),
              testing::ElementsAre(HasSubstr("Cannot erase"), HasSubstr("writable"),
                                   HasSubstr("writable")));

  EXPECT_TRUE(EraseDBFile(file, nullptr) && !PathExists(file));
  EXPECT_TRUE(EraseDBFile(file, nullptr, 5)) << "already gone";
}

TEST_F(FileNames, AnEraseTakesALinkAndLeavesItsTargetAlone) {
  const test::TempDir dir;
  const std::string target = dir / "target.db";
  const std::string link = dir / "link.db";
  test::WriteFile(target, "data");
  // With mode 0400 on the target, an erase that followed the link and made the file writable would
  // show in the permissions checked below.
  chmod(target.c_str(), 0400);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  EXPECT_TRUE(EraseDBFile(link, nullptr));
  EXPECT_FALSE(PathExists(link));
  EXPECT_EQ(GetFilePerms(target) & 0777, 0400);
  EXPECT_EQ(test::ReadFile(target), "data");
}

}  // namespace
}  // namespace admintool
