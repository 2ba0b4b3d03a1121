#include "config/settings/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/faults.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;
using test::WriteFile;
using testing::ElementsAre;
using testing::IsEmpty;

c_cfg_section Section(std::string_view name, const std::vector<c_cfg_entry>& entries = {}) {
  c_cfg_section section(name);
  for (const auto& [option, value] : entries) section.add_entry(option, value);
  return section;
}

c_cfg_section Unread(std::initializer_list<std::string_view> lines) {
  c_cfg_section section = c_cfg_section::Unreadable();
  for (const std::string_view line : lines) section.keep_line(line);
  return section;
}

class IniFile : public testing::Test {
 protected:
  const test::TempDir directory_;
  const std::string path_ = directory_ / "settings.ini";
  c_odbc_inifile file_{path_};
};

TEST(IniText, ReadsHeadersAndEntriesOnly) {
  EXPECT_THAT(ParseIniText("k=v\n[a]\r\nx = 1 \r\r [ b ] \ny=2=3\n; note\n =5\n[c] x\ny=\n[]"),
              ElementsAre(Section("a", {{"x", "1"}}), Section(" b ", {{"y", "2=3"}}),
                          Unread({"[c] x", "y="}), Section("")));
}

// A line that begins a header but is none reads as no section, and the lines under it go to none.
// A rewrite puts them back where they stood.
TEST_F(IniFile, LinesUnderADamagedHeaderAreNeitherLentNorLost) {
  for (const std::string damaged : {"[two", "[two] ; note", "[two]\x01", " [two=x", "["}) {
    SCOPED_TRACE(damaged);
    const std::string two = damaged + "\nUserID=u2\n ServerName=elsewhere\n; note\n";
    WriteFile(path_, "[one]\nUserID=u1\n" + two + "[three]\r\nx=3\n");
    ASSERT_TRUE(file_.open());
    EXPECT_EQ(file_.read_section("one"), Section("one", {{"UserID", "u1"}}));
    EXPECT_EQ(file_.read_section(""), std::nullopt);
    EXPECT_THAT(file_.list_sections(), ElementsAre("one", "three"));
    EXPECT_TRUE(file_.write_section(Section("one", {{"UserID", "u3"}})));
    EXPECT_TRUE(file_.delete_section("three"));
    EXPECT_TRUE(file_.close());
    EXPECT_EQ(ReadFile(path_), two + "\n[one]\nUserID=u3\n\n");
  }
  WriteFile(path_, "[a]\n[b\n[c]\n");
  c_cfg_inifile limited(path_, {.max_sections = 1});
  ASSERT_TRUE(limited.open() && limited.write_section(Section("d")));
  EXPECT_EQ(ReadFile(path_), "[b\n\n[d]\n\n");
}

TEST(IniSection, LookupsTakeTheFirstEntryInAnyCase) {
  c_cfg_section section = Section("s", {{"k", "0"}, {"d", "1"}, {"K", "2"}, {"d", "3"}});
  section.set_value("K", 7);
  section.set_value("New", "n");
  section.delete_entry("D");
  section.delete_entry("absent");
  EXPECT_EQ(section, Section("s", {{"k", "7"}, {"K", "2"}, {"d", "3"}, {"New", "n"}}));
  EXPECT_THAT(section.get_options(), ElementsAre("k", "K", "d", "New"));
  EXPECT_EQ(section.get_size_in_file(), FormatIniText({&section, 1})->size());
}

TEST_F(IniFile, RewritesWholeWithTheWrittenSectionLast) {
  WriteFile(path_,
            "; a comment that makes the old text the longer\n[s]\nk=1\n[a]\nx = 1\n[S]\n[]\n");
  ASSERT_TRUE(file_.open());
  EXPECT_EQ(file_.read_section("S"), Section("s", {{"k", "1"}}));
  EXPECT_THAT(file_.list_sections(), ElementsAre("s", "a", "S"));
  EXPECT_TRUE(file_.write_section(Section("s")));
  EXPECT_EQ(ReadFile(path_), "[a]\nx=1\n\n[]\n\n[s]\n\n");
  EXPECT_TRUE(file_.delete_section("A"));
  EXPECT_FALSE(file_.delete_section("A"));
  EXPECT_TRUE(file_.close());
  EXPECT_EQ(ReadFile(path_), "[]\n\n[s]\n\n");
  EXPECT_EQ(file_.read_section("s"), std::nullopt);
}

TEST_F(IniFile, OpenModes) {
  EXPECT_FALSE(file_.open_read_only());
  EXPECT_FALSE(file_.open_no_create());
  EXPECT_FALSE(file_.open_no_create_retry(1));
  EXPECT_FALSE(file_.open_retry(0));
  EXPECT_FALSE(std::filesystem::exists(path_));

  const mode_t mask = umask(0);
  EXPECT_TRUE(file_.open());
  umask(mask);
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms{0660});
  EXPECT_TRUE(file_.write_section(Section("a")));

  ASSERT_TRUE(file_.open_read_only_retry(1));
  EXPECT_FALSE(file_.write_section(Section("b")));
  EXPECT_FALSE(file_.delete_section("a"));
  EXPECT_THAT(file_.list_sections(), ElementsAre("a"));

  ASSERT_TRUE(file_.open_truncate());
  EXPECT_THAT(file_.list_sections(), IsEmpty());
  EXPECT_TRUE(file_.write_section(Section("c")));
  ASSERT_TRUE(file_.open_truncate_retry(1));
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(IniFile, SectionLimitDropsTheOldest) {
  WriteFile(path_, "[a]\n[b]\n");
  c_cfg_inifile file(path_, {.max_sections = 2});
  ASSERT_TRUE(file.open() && file.write_section(Section("c")));
  EXPECT_EQ(ReadFile(path_), "[b]\n\n[c]\n\n");
}

TEST_F(IniFile, SeesAChangeWithinTheSameSecond) {
  const auto write_at = [&](const char* text, long nanoseconds) {
    WriteFile(path_, text);
    const timespec times[] = {{1000, 0}, {1000, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  };
  write_at("[a]", 0);
  ASSERT_TRUE(file_.open_read_only());
  write_at("[b]", 500'000'000);
  EXPECT_THAT(file_.list_sections(), ElementsAre("b"));
  write_at("[cc]", 500'000'000);
  EXPECT_THAT(file_.list_sections(), ElementsAre("cc"));
}

TEST_F(IniFile, RefusesTextThatWouldReadBackAsSomethingElse) {
  WriteFile(path_, "[a]\n; kept\n");
  for (const c_cfg_section& section :
       {Section("x]\n[y"), Section("x", {{"k", "v\nDriver=evil"}}), Section("x", {{"k\r", "v"}}),
        Section("x", {{"k=l", "v"}}), Section("x", {{" ", "v"}}), Section("x", {{"[k", "v]"}}),
        Section("x", {{" [k", "v"}}), Unread({"[y]"}), Unread({"[y", "[z]"})}) {
    ASSERT_TRUE(file_.open());
    EXPECT_FALSE(file_.write_section(section));
    EXPECT_TRUE(file_.close());
    EXPECT_EQ(ReadFile(path_), "[a]\n; kept\n");
  }
}

TEST_F(IniFile, FailedWriteLeavesTheOldBytes) {
  const std::string old_text = "[a]\n; comment\nk=" + std::string(50, 'v');
  for (const auto& [value_size, how] : {std::pair{1, test::Fail::kOnce},
                                        {500, test::Fail::kOnce},
                                        {500, test::Fail::kFromThenOn}}) {
    const c_cfg_section section = Section("a", {{"k", std::string(value_size, 'w')}});
    for (long nth = 1;; ++nth) {
      WriteFile(path_, old_text);
      ASSERT_TRUE(file_.open());
      {
        const test::WriteFault fault(nth, how);
        const bool written = file_.write_section(section);
        ASSERT_EQ(written, !fault.fired());
        ASSERT_TRUE(nth > 1 || !written);
        if (written) break;
      }
      EXPECT_EQ(ReadFile(path_), old_text);
      EXPECT_TRUE(file_.write_section(Section("b")));
      EXPECT_THAT(ParseIniText(ReadFile(path_)), ElementsAre(section, Section("b")));
    }
  }
}

// Stores its text reversed, and cannot read one that holds "!".
class ReversedFile : public c_cfg_inifile {
  using c_cfg_inifile::c_cfg_inifile;

  bool massage_inbound_data(std::string& text) override { return massage_outbound_data(text); }
  bool massage_outbound_data(std::string& text) override {
    std::ranges::reverse(text);
    return text.find('!') == std::string::npos;
  }
};

TEST_F(IniFile, UnreadableFileIsNeverRewritten) {
  ReversedFile file(path_);
  WriteFile(path_, "]a[");
  ASSERT_TRUE(file.open() && file.write_section(Section("b")));
  EXPECT_FALSE(file.write_section(Section("!")));
  EXPECT_EQ(ReadFile(path_), "\n\n]b[\n\n]a[");

  WriteFile(path_, "]!a[");
  EXPECT_FALSE(file.write_section(Section("b")));
  EXPECT_FALSE(file.open());
  EXPECT_FALSE(file.open_retry(1));
  EXPECT_TRUE(file.open_read_only());
  EXPECT_THAT(file.list_sections(), IsEmpty());
  EXPECT_EQ(ReadFile(path_), "]!a[");
}

TEST_F(IniFile, ScrambledForm) {
  c_cfg_inifile scrambling(path_, {.encrypt = true});
  const c_cfg_section section = Section("a", {{"PWD", "secret"}});
  ASSERT_TRUE(scrambling.open());
  EXPECT_EQ(IsIniFileEncrypted(path_), INI_FILE_UNKNOWN);
  ASSERT_TRUE(scrambling.write_section(section));
  const std::string image = ReadFile(path_);
  EXPECT_EQ(image.size(), section.get_size_in_file() + 7);
  EXPECT_EQ(image.substr(0, 4), std::string("\xD4\xFE\x00\x93", 4));
  EXPECT_EQ(image.find("secret"), std::string::npos);
  EXPECT_EQ(IsIniFileEncrypted(path_), INI_FILE_ENCRYPTED);

  EXPECT_FALSE(scrambling.write_section(Section(std::string(kMaxScrambledText, 'x'))));
  EXPECT_TRUE(scrambling.close());
  ASSERT_TRUE(file_.open());
  EXPECT_EQ(file_.read_section("a"), section);
  EXPECT_EQ(file_.isFileEncrypted(), INI_FILE_ENCRYPTED);
  EXPECT_TRUE(file_.close());
  EXPECT_EQ(ReadFile(path_), image);

  ASSERT_TRUE(file_.open() && file_.write_section(section));
  EXPECT_EQ(IsIniFileEncrypted(path_), INI_FILE_NOT_ENCRYPTED);
}

TEST(ScrambledImage, LimitsAndDamage) {
  const std::string longest(kMaxScrambledText, 'x');
  std::string image = encryptIniFile(longest).value();
  std::string cut = image.substr(0, 100);
  EXPECT_EQ(decryptIniFile(cut), INI_FILE_NOT_ENCRYPTED);
  EXPECT_EQ(cut, image.substr(0, 100));
  EXPECT_EQ(decryptIniFile(image), INI_FILE_ENCRYPTED);
  EXPECT_EQ(image, longest);
  EXPECT_EQ(encryptIniFile(longest + 'x'), std::nullopt);
  EXPECT_EQ(encryptIniFile("x", 0), std::nullopt);
}

TEST_F(IniFile, MovesTheTailOfTheFile) {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i);
  WriteFile(path_, text);
  ASSERT_TRUE(file_.open() && file_.file_strcpy(15, 10) && file_.close());
  EXPECT_EQ(ReadFile(path_), text.substr(0, 15) + text.substr(10));
  ASSERT_TRUE(file_.open() && file_.file_strcpy(3, 15) && file_.close());
  EXPECT_EQ(ReadFile(path_), text.substr(0, 3) + text.substr(10));
}

TEST_F(IniFile, SearchesForARelativeName) {
  const test::ScopedEnv environment[] = {{"HOME", directory_.path()},
                                         {"VQDIR16", directory_ / "root"}};
  const auto resolve = [](const IniFileOptions& options) {
    return c_cfg_inifile("sought.ini", options).full_filename();
  };
  const IniFileOptions search = {.do_search = true, .docSettingsDir = CFG_DS_CURRUSER_DIR};
  const std::string users = directory_ / ".quendra16/sought.ini";
  const std::string installed = directory_ / "root/sought.ini";

  EXPECT_EQ(resolve({}), "sought.ini");
  EXPECT_EQ(resolve(search), users);
  WriteFile(installed, "");
  EXPECT_EQ(resolve(search), installed);
  WriteFile(users, "");
  EXPECT_EQ(resolve(search), users);
  EXPECT_EQ(resolve({.do_search = true}), installed);
}

}  // namespace
}  // namespace admintool
