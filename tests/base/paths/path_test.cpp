/*
 * Checks path splitting and editing with a character set whose trail bytes can look like
 * separators or dots. Most functions take the stepper as an argument; the split functions use a
 * process-wide one, which their test swaps and puts back. Expected values treat the byte after "^"
 * as part of a character.
 */
#include "base/paths/path.h"

#include <gtest/gtest.h>

#include "base/paths/split.h"

namespace admintool {
namespace {

// A double-byte character set in which any byte may follow the lead byte "^".
class CaretLeads final : public CharStepper {
 public:
  unsigned nbytes_following(unsigned char lead) const override { return lead == '^' ? 1 : 0; }
};
constexpr CaretLeads kChars;

TEST(Path, FindsSeparatorsButNotTrailBytes) {
  EXPECT_EQ(FindLastPathSeparator(kChars, "/a/b^/"), 2U);
  // The first caret takes the second as its trail byte, so the slash is real; the last caret has
  // no trail byte, and the scan must not run past the end.
  EXPECT_EQ(FindLastPathSeparator(kChars, "^^/^"), 2U);
  EXPECT_EQ(FindLastPathSeparator(SingleByteStepper(), "/a/b^/"), 5U);
  EXPECT_EQ(FindNextPathSeparator(kChars, "^/a/b/"), 3U);
  EXPECT_EQ(FindNextUNCSeparator(kChars, "a\\b^/"), std::nullopt);
  // By default a backslash and a colon are ordinary characters; with kAny both end the directory
  // part.
  EXPECT_EQ(FindFilename(kChars, "c:\\dir\\f^\\"), "c:\\dir\\f^\\");
  EXPECT_EQ(FindFilename(kChars, "c:\\dir\\f^\\", PathPlatform::kAny), "f^\\");
  EXPECT_EQ(FindFilename(kChars, "c:f", PathPlatform::kAny), "f");
  EXPECT_EQ(FindFilename(kChars, "a/b", PathPlatform{3}), "a/b");
}

TEST(Path, EditsNamesAndExtensions) {
  const struct {
    // Only the last extension counts, and appended adds one only where none exists. In "a/f.x^.^/"
    // the later dot and slash are trail bytes, so the extension starts at ".x".
    const char *path, *directory, *stem, *replaced, *appended;
  } cases[] = {
      {"/a/b.c.d", "/a/", "b.c", "/a/b.c.log", "/a/b.c.d"},
      {"dir.x/file", "dir.x/", "file", "dir.x/file.log", "dir.x/file.log"},
      {".profile", "", "", ".log", ".profile"},
      {"a/f.x^.^/", "a/", "f", "a/f.log", "a/f.x^.^/"},
      {"f^.x", "", "f^.x", "f^.x.log", "f^.x.log"},
      {"", "", "", ".log", ".log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RemoveFilename(kChars, c.path), c.directory);
    EXPECT_EQ(c.directory + GetFilename(kChars, c.path), c.path);
    EXPECT_EQ(GetFilenameNoExtension(kChars, c.path), c.stem);
    EXPECT_EQ(ReplaceExtension(kChars, c.path, "log"), c.replaced);
    EXPECT_EQ(ReplaceExtension(kChars, c.path, ".log"), c.replaced);
    EXPECT_EQ(AppendExtension(kChars, c.path, "log"), c.appended);
    EXPECT_EQ(AppendExtension(kChars, c.path, std::nullopt), c.path);
  }
}

TEST(Path, AddsAndRemovesTheFinalSeparator) {
  const struct {
    // Removing does not undo adding: "/" and "a/" keep their slash, and the empty path gains one.
    // In "/a^/" the slash is a trail byte, so another is added.
    const char *path, *with, *without;
  } cases[] = {
      {"/a/", "/a/", "/a"}, {"/a", "/a/", "/a"}, {"/", "/", "/"},
      {"a/", "a/", "a/"},   {"", "/", ""},       {"/a^/", "/a^//", "/a^/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppendPathSeparator(kChars, c.path), c.with);
    EXPECT_EQ(RemoveTrailingSlash(kChars, c.path), c.without);
  }
}

TEST(Path, KnowsWhenItClimbsOut) {
  for (const char* inside : {"", "a/..", "./a/../b", ".../..", "a../..", "..^/x", "a//b/../.."}) {
    EXPECT_TRUE(IsRelativeToParent(kChars, inside)) << inside;
  }
  // The depth may not drop below zero even for a moment: "a/../../a" goes 1, 0, -1, 0 and is
  // refused. Doubled slashes add no depth, and "a^/b" is one name.
  for (const char* outside : {"..", "../a/b", "./..", "a/../../a", "a//../..", "a^/b/../.."}) {
    EXPECT_FALSE(IsRelativeToParent(kChars, outside)) << outside;
  }
}

TEST(SplitPath, GivesTheParts) {
  const CharStepper& previous = OsCharStepper();
  SetOsCharStepper(&kChars);
  for (const PathParts& parts : {PathParts{"", "/a/", "b.c", ".d"}, PathParts{"", "/a/", "", ".rc"},
                                 PathParts{"", "a.b/", "", ""}, PathParts{"", "", "^/^.", ""},
                                 PathParts{"", "", "a", "."}, PathParts{}}) {
    const std::string path = ut_makepath(parts);
    EXPECT_EQ(ut_splitpath2(path), parts) << path;
  }
  SetOsCharStepper(&previous);

  // The drive is dropped, and the missing slash and dot are put in.
  EXPECT_EQ(ut_makepath({"c:", "x", "y", "z"}), "x/y.z");
  EXPECT_EQ(ut_makepath({"", "x/", "y", "z"}, '\\'), "x\\y.z");
}

TEST(SplitPath, ReportsACut) {
  char dir[4];
  char name[4];
  char ext[4];
  // A part without a buffer cannot be cut, so "long name" does no harm here. Each 4-byte buffer
  // holds three characters and a terminator.
  EXPECT_TRUE(ut_splitpath("/a/long name.db", {}, dir, {}, ext));
  EXPECT_FALSE(ut_splitpath("/b/name.c", {}, dir, name, ext));
  EXPECT_EQ(std::string(dir) + name + ext, "/b/nam.c");
  EXPECT_TRUE(ut_makepath(name, {"", "a", "b", ""}));
  // "ab.c" needs five bytes, so the call reports the cut but leaves a terminated "ab.".
  EXPECT_FALSE(ut_makepath(name, {"", "", "ab", "c"}));
  EXPECT_STREQ(name, "ab.");
}

}  // namespace
}  // namespace admintool
