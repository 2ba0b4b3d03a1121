#include "locale/install/placement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths/directories.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

class Placement : public testing::Test {
 protected:
  std::string MakeDirectory(const std::string& name, int mode) const {
    fs::create_directory(dir_ / name);
    fs::permissions(dir_ / name, static_cast<fs::perms>(mode));
    return dir_ / name;
  }

  const test::TempDir dir_;
  const std::string app_data_ = dir_ / ".quendra16";
  const ScopedEnv env_[6] = {{"HOME", dir_.path()}, {"ODBCINI", {}},    {"ODBC_INI", {}},
                             {"ODBCHOME", {}},      {"VQLOGDIR16", {}}, {"VQDIAGDIR", {}}};
};

TEST_F(Placement, SettingsGoIntoTheApplicationDataDirectory) {
  EXPECT_EQ(LS_GetQuenUserAppDataPath(false), app_data_);
  EXPECT_FALSE(fs::exists(app_data_));
  EXPECT_EQ(LS_PlaceIniFile("a.ini"), app_data_ + "/a.ini");
  EXPECT_TRUE(fs::is_directory(app_data_));
  EXPECT_EQ(LS_PlaceQuenFile(".ODBC.INI"), app_data_ + "/.ODBC.INI");

  test::WriteFile(app_data_ + "/sub/a.ini", "");
  EXPECT_EQ(LS_QualifyIniFile("sub/a.ini"), app_data_ + "/sub/a.ini");
  EXPECT_EQ(LS_QualifyIniFile("sub"), "");
  EXPECT_EQ(LS_QualifyIniFile("a.ini"), "");

  fs::remove_all(app_data_);
  test::WriteFile(app_data_, "in the way");
  EXPECT_EQ(LS_PlaceIniFile("a.ini"), "");
  EXPECT_EQ(LS_PlaceQuenFile("a.ini"), "a.ini");
}

TEST_F(Placement, TheDataSourceFileFollowsItsVariables) {
  const auto place = [] { return LS_PlaceQuenFile(".odbc.ini"); };
  {
    const ScopedEnv no_home("HOME", std::nullopt);
    const auto home = get_true_user_home_directory();
    EXPECT_EQ(place(), home ? *home + "/.odbc.ini" : "");
  }
  EXPECT_EQ(place(), dir_ / ".odbc.ini");
  const ScopedEnv odbc_home("ODBCHOME", "/odbc");
  EXPECT_EQ(place(), "/odbc/.odbc.ini");
  const ScopedEnv second("ODBC_INI", "/second");
  EXPECT_EQ(place(), "/second");
  const ScopedEnv first("ODBCINI", std::string(200, 'x'));
  EXPECT_EQ(place(), std::string(149, 'x'));
}

TEST_F(Placement, HistoryAndDiagnosticsTakeTheFirstWritableDirectory) {
  const test::ScopedDirectory outside(dir_.path());
  const test::Unprivileged user(dir_.path());
  const std::string named = MakeDirectory("named", 0700);
  const std::string temp = MakeDirectory("temp", 0700);
  const test::ScopedDirectory here(MakeDirectory("here", 0700));
  const ScopedEnv env[] = {{"VQLOGDIR16", named + "/"}, {"VQDIAGDIR", named}, {"VQTMP16", temp}};

  const struct {
    std::string history, diagnostics, then_locked;
  } steps[] = {
      {named + "/f", named + "/f", "named"},
      {app_data_ + "/f", app_data_ + "/diagnostics/f", ".quendra16"},
      {"./f", "./f", "here"},
      {"", temp + "/f", "temp"},
      {"", "/tmp/f", "temp"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(LS_PlaceBackupHistoryFile("f"), step.history);
    EXPECT_EQ(LS_PlaceDiagnosticFile("f"), step.diagnostics);
    MakeDirectory(step.then_locked, 0500);
  }
  MakeDirectory(".quendra16", 0700);
}

}  // namespace
}  // namespace admintool
