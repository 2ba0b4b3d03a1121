#include "locale/install/search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using Paths = std::vector<std::string>;

const std::string kElf64 = "\177ELF\2" + std::string(60, '\0');
const std::string kElf32 = "\177ELF\1" + std::string(60, '\0');

// Every place of the search is a directory of its own, two levels down so that "../" is as well.
class InstallSearch : public testing::Test {
 protected:
  InstallSearch() {
    for (const char* place : {"started/bin", "root/r", "path/p", "ld/l"}) {
      fs::create_directories(dir_ / place);
    }
    test::WriteFile(program_, "");
  }
  ~InstallSearch() override { _argv = nullptr; }

  std::string Put(const std::string& place, const std::string& contents = kElf64) const {
    test::WriteFile(dir_ / place, contents);
    return dir_ / place;
  }

  // Searches again and again, each time removing the file found; returns the places in order.
  template <typename Find>
  Paths Drain(const Paths& places, Find find) const {
    for (const std::string& place : places) Put(place + "/f");
    Paths order;
    for (std::string path; !(path = find()).empty(); fs::remove(path)) {
      order.push_back(fs::relative(path, dir_.path()).parent_path());
    }
    return order;
  }

  std::string WorkingDirectory() const {
    fs::create_directories(dir_ / "cwd/c");
    return dir_ / "cwd/c";
  }

  const test::TempDir dir_;
  const test::ScopedDirectory here_{WorkingDirectory()};
  const ScopedEnv env_[4] = {{"VQDIR16", dir_ / "root/r"},
                             {"HOME", dir_ / "home"},
                             {"PATH", "::\"" + dir_ / "path/p\""},
                             {"LD_LIBRARY_PATH", dir_ / "ld/l/"}};
  std::string program_ = dir_ / "started/bin/program";
  char* arguments_[2] = {program_.data(), nullptr};
};

TEST_F(InstallSearch, EachKindHasItsSubdirectories) {
  Paths everywhere;
  for (const std::string parent : {"b/d", "b"}) {
    for (const char* sub : {"", "/bin64", "/lib64", "/lib", "/java", "/scripts", "/res", "/tix",
                            "/eclipse/plugins", "/jre170/bin", "/bin64/jre170/bin"}) {
      everywhere.push_back(parent + sub);
    }
  }
  const std::pair<int, Paths> cases[] = {
      {kProgramFile, {"", "/bin64"}},
      {kLibraryFile, {"", "/bin64", "/lib64", "/lib"}},
      {kJavaFile, {"", "/bin64", "/lib64", "/lib", "/java"}},
      {kResourceFile, {"", "/bin64", "/lib64", "/lib", "/res"}},
      {kInstalledScriptFile, {"", "/bin64", "/lib64", "/lib", "/scripts"}},
      {kScriptFile | kTixFile, {"", "/bin64", "/lib64", "/lib", "/scripts", "/tix"}},
      {kJavaRuntimeFile,
       {"", "/bin64", "/lib64", "/lib", "/java", "/eclipse/plugins", "/jre170/bin",
        "/bin64/jre170/bin"}},
  };
  for (const auto& c : cases) {
    Paths expected;
    for (const std::string& sub : c.second)
      expected.insert(expected.end(), {"b/d" + sub, "b" + sub});
    EXPECT_EQ(Drain(everywhere, [&] { return LS_SearchDir(c.first, "f", dir_ / "b/d"); }), expected)
        << c.first;
  }
}

TEST_F(InstallSearch, EachKindHasItsPlaces) {
  _argv = arguments_;
  const Paths everywhere = {"started/bin",     "started", "root/r", "cwd/c",    "cwd",
                            "home/.quendra16", "path/p",  "path",   "ld/l/lib", "ld/l"};
  const struct {
    int kind;
    uint32_t flags;
    Paths expected;
  } cases[] = {
      {kResourceFile,
       0,
       {"started/bin", "started", "root/r", "cwd/c", "home/.quendra16", "path/p", "cwd", "path",
        "ld/l", "ld/l/lib"}},
      {kJavaFile, kQualifySkipEnvironment, {"started/bin", "started", "root/r", "cwd/c"}},
      // Code is never taken from the current directory or from around it.
      {kProgramFile, 0, {"started/bin", "started", "root/r", "path/p", "path", "ld/l"}},
      {kLibraryFile, 0, {"started/bin", "started", "root/r", "ld/l", "ld/l/lib", "path/p", "path"}},
      {kInstalledScriptFile, 0, {"started/bin", "started", "root/r", "home/.quendra16"}},
      {kBesideProgramOnly, 0, {"started/bin"}},
  };
  for (const auto& c : cases) {
    const auto find = [&] { return LS_QualifyQuenFile(c.kind, "f", defaultQualifyCB, c.flags); };
    EXPECT_EQ(Drain(everywhere, find), c.expected) << c.kind;
  }
}

TEST_F(InstallSearch, CodeIsTakenAsGivenOnlyWithAPath) {
  const std::string planted = Put("cwd/c/f");
  EXPECT_EQ(_local_searchenv("f", "PATH", kLibraryFile), "");
  EXPECT_EQ(_local_searchenv("f", "PATH", kSettingsFile), planted);
  EXPECT_EQ(LS_QualifyQuenFile(kLibraryFile, "./f"), "./f");
  EXPECT_EQ(LS_QualifyQuenFile(kProgramFile, planted), planted);
}

TEST_F(InstallSearch, TheRunningProgramAndTheLinkItWasStartedThrough) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(LS_QualifyQuenFile(kBesideProgramOnly, self.filename().string()), self);

  fs::create_symlink(program_, dir_ / "path/p/tool");
  char name[] = "tool";
  arguments_[0] = name;
  _argv = arguments_;
  EXPECT_EQ(
      Drain({"started/bin", "path/p"}, [] { return LS_QualifyQuenFile(kBesideProgramOnly, "f"); }),
      (Paths{"path/p", "started/bin"}));
}

TEST_F(InstallSearch, UnfitCandidatesArePassedOver) {
  Put("root/r/f", kElf32);
  Put("root/f/inside");
  fs::permissions(Put("root/r/bin64/f"), fs::perms::none);
  const std::string fit = Put("root/r/lib64/f");
  const test::Unprivileged user(dir_.path());
  EXPECT_EQ(LS_QualifyQuenFile(kLibraryFile, "f"), fit);
  EXPECT_EQ(LS_QualifyQuenFile(kLibraryFile, "f", [](int, const char*) { return false; }), "");
  EXPECT_EQ(LS_SearchDir(kProgramFile, "f", dir_ / "root"), "");
  EXPECT_EQ(LS_SearchDir(kProgramFile | kAcceptDirectory, "f", dir_ / "root"), dir_ / "root/f");
  EXPECT_EQ(LS_QualifyQuenFile(kProgramFile | kAcceptDirectory, ""), "");
}

TEST_F(InstallSearch, APathThatDoesNotFitLeavesTheBufferAlone) {
  const std::string path = Put("root/r/res/f");
  std::string buffer(path.size(), '#');
  EXPECT_EQ(LS_QualifyQuenFile(kResourceFile, "f", buffer), path.size());
  EXPECT_EQ(buffer, std::string(path.size(), '#'));
  buffer += '#';
  EXPECT_EQ(LS_QualifyQuenFile(kResourceFile, "f", buffer), path.size());
  EXPECT_EQ(buffer, path + '\0');
  EXPECT_EQ(LS_QualifyQuenFile(kResourceFile, "missing", buffer), 0U);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(InstallSearch, LoadsAnInstalledLibrary) {
  const ScopedEnv stage("VQDIR16", getenv("ADMINTOOL_BUILD") + std::string("/stage"));
  const UniqueLibrary library(UTLoadQualifiedLibrary("libtaskrt.so"));
  ASSERT_TRUE(library);
  EXPECT_NE(UTGetProcAddress(library.get(), "OS_Init"), nullptr);
  EXPECT_EQ(UTLoadQualifiedLibrary("libm.so.6"), nullptr);
}

TEST_F(InstallSearch, HelpFilesFollowTheLanguage) {
  const ScopedEnv language("VQLANG", "de");
  const char* const specs[] = {"%1/help_%1.txt", "help.txt", nullptr};
  EXPECT_EQ(LS_FindHelpFile(specs), "");
  const std::string general = Put("root/r/help.txt");
  Put("root/r/en/help_en.txt");
  EXPECT_EQ(LS_FindHelpFile(specs), general);
  const std::string german = Put("root/r/de/help_de.txt");
  EXPECT_EQ(LS_FindHelpFile(specs), german);
}

TEST_F(InstallSearch, ClassPath) {
  const std::string first = Put("one/a.JAR");
  const std::string second = Put("two/a.JAR");
  const std::string installed = Put("root/r/java/a.JAR");
  Put("one/a.txt");
  Put("cwd/c/a.JAR");
  const auto find = [](const char* name, const std::string& classpath) {
    return LS_QualifyFileWithClassPath(name, classpath.c_str());
  };
  EXPECT_EQ(find("a.JAR", ":/none:" + dir_ / "one:" + second), first);
  EXPECT_EQ(find("a.JAR", second + ":" + dir_ / "one"), second);
  EXPECT_EQ(find("a.JAR", std::string(4097, 'x') + ":" + second), "a.JAR");
  EXPECT_EQ(find("a.txt", dir_ / "one"), "");
  EXPECT_EQ(LS_QualifyFileWithClassPath("a.JAR", nullptr), installed);
}

}  // namespace
}  // namespace admintool
