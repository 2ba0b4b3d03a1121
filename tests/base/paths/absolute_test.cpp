/*
 * Checks how relative and dotted paths become absolute and how a file is searched for along a list
 * in an environment variable. The outcomes depend on the current directory and the environment, so
 * each test sets these first.
 */
#include "base/paths/absolute.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths/search.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

TEST(AbsolutePath, FoldsDots) {
  const struct {
    // sanitized keeps a final slash and full drops it, except at the root: "a//./b/" gives
    // "/dev/a/b/" and "/dev/a/b".
    const char *directory, *path, *sanitized, *full;
  } cases[] = {
      {"/dev", "/a/b/../../c", "/c", "/c"},
      {"/dev", "/a/..", "/", "/"},
      {"/dev", "/../..", "/", "/"},
      {"/dev", "/", "/", "/"},
      {"/dev", "", "/dev", "/dev"},
      {"/dev", "a//./b/", "/dev/a/b/", "/dev/a/b"},
      {"/dev", "../.../..x", "/.../..x", "/.../..x"},
      {"/", "a", "/a", "/a"},
      {"/", "a/../", "/", "/"},
  };
  for (const auto& c : cases) {
    const test::ScopedDirectory here(c.directory);
    EXPECT_EQ(SanitizePath(c.path), c.sanitized) << c.path;
    EXPECT_EQ(_fullpath(c.path), c.full) << c.path;
  }
}

TEST(AbsolutePath, Failures) {
  // The limit applies to the folded path: "/a/b" and its terminator need 5 bytes, though the input
  // is longer.
  EXPECT_EQ(_fullpath("/a/./b", 5), "/a/b");
  EXPECT_FALSE(_fullpath("/a/./b", 4));
  EXPECT_FALSE(_fullpath(std::string(5000, 'x') + "/.."));
  EXPECT_EQ(errno, ERANGE);

  const test::TempDir dir;
  std::filesystem::create_directory(dir / "gone");
  const test::ScopedDirectory here(dir / "gone");
  // Once the current directory is removed, relative names cannot be resolved, but absolute ones
  // still can.
  std::filesystem::remove(dir / "gone");
  EXPECT_FALSE(SanitizePath("a"));
  EXPECT_EQ(SanitizePath("/a"), "/a");
  EXPECT_FALSE(CanonicalizePath(dir / "gone"));
}

TEST(SearchEnv, TriesTheNameAndThenTheList) {
  const test::TempDir dir;
  for (const char* name : {"here", "one/here", "one/a", "two/a", "two/b"}) {
    test::WriteFile(dir / name, "");
  }
  const test::ScopedDirectory here(dir.path());
  // The entries are one too long, one empty, one in quotes, one of empty quotes, and one ending in
  // a slash.
  const test::ScopedEnv list("PLACES",
                             std::string(5000, 'x') + "::\"" + dir / "one\":\"\":" + dir / "two/");

  EXPECT_EQ(_searchenv("here", "PLACES"), dir / "here");
  EXPECT_EQ(_searchenv("./here", "PLACES"), "./here");
  EXPECT_EQ(_searchenv("a", "PLACES"), dir / "one/a");
  // The earlier entries fail before "two/b" is found, and a successful search must leave errno as
  // it was.
  errno = EDOM;
  EXPECT_EQ(_searchenv("b", "PLACES"), dir / "two/b");
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(_searchenv("tmp", "PLACES"), "");  // an empty entry is not the root
  EXPECT_EQ(_searchenv("a", "NO_SUCH_LIST"), "");
}

}  // namespace
}  // namespace admintool
