/*
 * Checks which environment variable decides the installation root, the home directory and the
 * temporary directory, and what happens when a value is unset, empty or too long. Each ScopedEnv
 * holds a variable for its scope, and nullopt stands for an unset one.
 */
#include "base/paths/directories.h"

#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ScopedEnv;

TEST(Directories, InstallationRoot) {
  const ScopedEnv second_choice("VQ16", "/second/");
  // The second variable counts only if the first is unset; an empty or overlong first value gives
  // an empty root.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"/opt/x///", "/opt/x"},
      {"/", ""},
      {"", ""},
      {std::nullopt, "/second"},
      {std::string(4095, 'x'), std::string(4095, 'x')},
      {std::string(4096, 'x'), ""},
  };
  for (const auto& [value, root] : cases) {
    const ScopedEnv first_choice("VQDIR16", value);
    EXPECT_EQ(GetInstallationRoot(), root);
  }
}

TEST(Directories, Home) {
  const passwd* user = getpwuid(getuid());
  const auto true_home = user ? std::optional<std::string>(user->pw_dir) : std::nullopt;
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"/a//", "/a/"}, {std::nullopt, true_home}, {std::string(4096, 'x'), std::nullopt}};
  // An unset HOME falls back to the account's directory, but an overlong one gives nothing.
  for (const auto& [value, home] : cases) {
    const ScopedEnv variable("HOME", value);
    EXPECT_EQ(get_user_home_directory(), home);
    EXPECT_EQ(get_true_user_home_directory(), true_home);
  }
}

TEST(Directories, TemporaryVariablesRankInOrder) {
  const test::TempDir dir;
  const ScopedEnv none[] = {{"VQTMP16", {}}, {"TMP", {}}, {"TMPDIR", {}}, {"TEMP", {}}};
  EXPECT_EQ(UTGetTempDir(), "");
  EXPECT_THAT(GetTempFilename(), testing::MatchesRegex("/tmp/_T[0-9a-z]+"));

  // Variables are added from the lowest rank up, so each new one hides those before it. This value
  // is cut to 149 characters, not refused.
  const ScopedEnv temp("TEMP", std::string(200, 'x'));
  EXPECT_EQ(UTGetTempDir(), std::string(149, 'x'));
  const ScopedEnv tmpdir("TMPDIR", "/var/tmp");
  EXPECT_EQ(UTGetTempDir(), "/var/tmp");
  const ScopedEnv tmp("TMP", "/other");
  EXPECT_EQ(UTGetTempDir(), "/other");

  const ScopedEnv own("VQTMP16", dir / "");
  const std::string name = GetTempFilename("unload");
  EXPECT_THAT(name, testing::StartsWith(dir / "unload"));
  EXPECT_NE(GetTempFilename("unload"), name);
  // Only names are made, so the two differ without a file to mark the first as taken.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace admintool
