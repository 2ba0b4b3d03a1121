#include "locale/messages/lang_string.h"

#include <gtest/gtest.h>

#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"
#include "locale/messages/banner.h"
#include "locale/messages/error_text.h"
#include "messages/errors.h"
#include "messages/locale.h"
#include "resource_image.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using namespace std::string_literals;
using namespace test;

// An installation of its own, into which each test puts resource files.
class LangStrings : public testing::Test {
 protected:
  void Install(const std::string& name, const Texts& texts) {
    WriteFile(root_ / ("res/" + name), AsText(ResourceImage(texts)));
  }

  TempDir root_;
  ScopedEnv installation_{"VQDIR16", root_.path()};
  ScopedEnv system_charset_{"VQCHARSET", "UTF-8"};
  UTLangString strings_{&Locale};
};

TEST_F(LangStrings, FilesAreAskedInOrder) {
  Install("ridode_vq16_utf8.res", {{1, "vq de"}});
  Install("ridoen_vq16.res", {{1, "-"}, {2, "vq en"}});
  Install("ridode16_utf8.res", {{1, "-"}, {2, "-"}, {3, "de"}});
  Install("ridoen16.res", {{1, "one"}, {2, "-"}, {3, "-"}, {4, "en"}});
  ASSERT_EQ(strings_.Init("german", nullptr, true), LS_INIT_OKAY);
  EXPECT_EQ(strings_.Init("fr"), LS_INIT_OKAY);  // changes nothing

  std::string all;
  for (uint32_t id = 1; id <= 5; ++id) all += strings_.GetString(id) + ";";
  EXPECT_EQ(all, "vq de;vq en;de;en;;");
  EXPECT_STREQ(strings_.GetLanguage()->iso_label(), "de");
  UTQDResFile fifth;
  EXPECT_FALSE(strings_.AppendResFile(&fifth));

  strings_.Fini();
  EXPECT_EQ(strings_.GetString(1), "");
  EXPECT_EQ(strings_.GetResourcePath(), "");
  ASSERT_EQ(strings_.Init("en"), LS_INIT_OKAY);
  EXPECT_EQ(strings_.GetResFiles().size(), 1u);
  EXPECT_EQ(strings_.GetString(1), "one");
  EXPECT_EQ(strings_.GetResourcePath(), root_ / "res/ridoen16.res");
}

TEST_F(LangStrings, InitSaysWhyItFailed) {
  ASSERT_EQ(strings_.Init("de"), LS_INIT_CANT_FIND_FILE);
  EXPECT_EQ(strings_.GetInitErrorStr(LS_INIT_CANT_FIND_FILE, "de"),
            "Cannot find the language resource file (ridode16_utf8.res, ridoen16.res).");

  Install("ridode16_utf8.res", {{1, "alt"}, {5000, "159"}});
  ASSERT_EQ(strings_.Init("de"), LS_INIT_BAD_VERSION);
  EXPECT_EQ(strings_.GetInitErrorStr(LS_INIT_BAD_VERSION, "unheard of"),
            "Language resource file (ridoen16.res) version mismatch.");

  Install("ridoen16.res", {{1, "new"}, {5000, "160"}});
  ASSERT_EQ(strings_.Init("de", nullptr, true), LS_INIT_CANT_FIND_VQ_FILE);
  EXPECT_TRUE(strings_.GetResFiles().empty());
  EXPECT_EQ(strings_.GetInitErrorStr(LS_INIT_CANT_FIND_VQ_FILE, "en"),
            "Cannot find the language resource file (ridoen_vq16.res).");

  ASSERT_EQ(strings_.Init("de"), LS_INIT_OKAY);
  EXPECT_EQ(strings_.GetString(1), "new");
}

TEST_F(LangStrings, TextsAndArgumentsReachTheCallersCharset) {
  Install("ridoen16.res", {{1, "caf\xE9 %1"}, {8643, "charset=ISO-8859-1;language=en"}});
  ASSERT_EQ(strings_.Init("en", UTLocale::UTF8()), LS_INIT_OKAY);
  EXPECT_EQ(strings_.Format(1, "\xA4"), "café \xA4");

  strings_.SetArgCharset(CharsetById(CharsetId::kIso8859_15));
  char text[16];
  const char* const texts[] = {"\xA4"};
  strings_.ArrayFormatMiscLangStr(1, text, texts);
  EXPECT_STREQ(text, "café €");
  strings_.SQLFormatMiscLangStr(1, text, "x");
  EXPECT_STREQ(text, "café x");
  EXPECT_EQ(strings_.GetString(1, std::span(text, 6)), 5u);
  EXPECT_STREQ(text, "café");
  EXPECT_EQ(strings_.FormatMiscLangStr(2, text, "unused"), 0u);
  EXPECT_EQ(std::string(text, 2), "\0\0"s);

  strings_.SetDestCharset(UTLocale::UTF16BE());
  EXPECT_EQ(strings_.Format(1, L"\U0001F600"), "\0c\0a\0f\0\xE9\0 \xD8\x3D\xDE\0"s);
  strings_.SetDestCharset(UTLocale::UTF16LE());
  EXPECT_EQ(strings_.FormatMiscLangStr(1, std::span(text, 15), "\xA4 cut"), 12u);
  EXPECT_EQ(std::string(text, 14), "c\0a\0f\0\xE9\0 \0\xAC\x20\0\0"s);
}

// Whether the conversion makes the name longer or shorter, it gives way to the message's words.
TEST_F(LangStrings, AConvertedNameGivesWayToTheWordsOfTheMessage) {
  Install("ridoen16.res", {{1, "%1 is too long."}, {8643, "charset=ISO-8859-1;language=en"}});
  ASSERT_EQ(strings_.Init("en", UTLocale::UTF8()), LS_INIT_OKAY);
  OSCollation.set_os_collation(CASE_INSENSITIVE);
  std::string utf8;
  for (int i = 0; i < 100; ++i) utf8 += "\u00e9";
  const CharsetInfo* latin = CharsetById(CharsetId::kIso8859_15);
  const struct {
    const CharsetInfo* dest;
    const CharsetInfo* args;
    std::string name, ending;
    size_t room;
  } cases[] = {
      {UTLocale::UTF8(), latin, std::string(100, '\xE9'), "\u00e9 is too long.", 95},
      {latin, UTLocale::UTF8(), utf8, "\xE9 is too long.", 95},
      {UTLocale::UTF16LE(), latin, std::string(100, '\xE9'),
       "\xE9\0 \0i\0s\0 \0t\0o\0o\0 \0l\0o\0n\0g\0.\0"s, 94},
  };
  for (const auto& [dest, args, name, ending, room] : cases) {
    strings_.SetDestCharset(dest);
    strings_.SetArgCharset(args);
    char text[96];
    const std::string formatted(text, strings_.FormatMiscLangStr(1, text, name));
    EXPECT_TRUE(formatted.ends_with(ending)) << formatted;
    EXPECT_LE(formatted.size(), room);
    EXPECT_GE(formatted.size(), room - 8) << "the name keeps most of the room there is";
  }
  OSCollation.set_c_collation(CASE_INSENSITIVE);
}

TEST_F(LangStrings, AFileOfUnknownCharsetIsNotConverted) {
  Install("ridoen16.res", {{1, "caf\xE9"}, {8643, "charset=ISO-8859-1"}});
  ASSERT_EQ(strings_.Init("en", UTLocale::UTF8()), LS_INIT_OKAY);
  EXPECT_EQ(strings_.GetString(1), "caf\xE9");
}

TEST_F(LangStrings, AFileThatDeliversUtf16IsAskedForIt) {
  struct WideFile : UTResFile {
    WideFile() { is_open_ = true; }
    bool Open(ZString) override { return false; }
    void Close() override {}
    void* GetDLLHandle() const override { return nullptr; }
    size_t GetString(uint32_t, std::span<char>) const override { return 0; }
    bool UTF16Supported() const override { return true; }
    size_t GetStringUTF16(uint32_t, std::span<char16_t> buffer) const override {
      return std::u16string_view(u"5 €", 4).copy(buffer.data(), buffer.size()) - 1;
    }
    std::string get_resource_file_base_name(std::string_view, bool) const override { return {}; }
  } file;
  strings_.SetDestCharset(UTLocale::UTF8());
  strings_.AppendResFile(&file);
  EXPECT_EQ(strings_.GetString(1), "5 €");
}

// The texts that the build compiled.
class EnglishStrings : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(strings_.Init("en"), LS_INIT_OKAY); }
  UTLangString strings_{&Locale};
};

TEST_F(EnglishStrings, ErrorNumbersHaveTexts) {
  EXPECT_EQ(strings_.Strerror(ENOENT), "The file or directory does not exist (error 2).");
  EXPECT_EQ(strings_.Strerror(-1), "The operation failed with error -1.");
  EXPECT_EQ(strings_.FormatErrorMessage({UTErrorType::ET_OS, ENOENT}, "x.db"),
            strings_.Strerror(ENOENT));
  EXPECT_EQ(strings_.FormatErrorMessage(UTErrorCode(FILE_NOT_DB), "x.db"),
            "File \"x.db\" is not a database.");
  EXPECT_EQ(strings_.FormatErrorMessage({UTErrorType{7}, 1}), "");
  EXPECT_EQ(MapADBInitErrorToString(strings_, FILE_DISK_FULL, "x.db", nullptr),
            "The operation failed with error -29957.");
  EXPECT_EQ(strings_.GetORVConvRetString(ORV_CONV_UNMAPPABLE_CHARACTER),
            strings_.Format(msg::kConversionOtherResult, 3));
}

TEST_F(EnglishStrings, DatabaseErrorTextsTakeTheArgumentsThatTheTableSays) {
  for (int value = FILE_NOT_DB; value <= FILE_FORCE_REDO_ON_VQ_DB_UNSUPPORTED; ++value) {
    const a_db_init_error error{value};
    const a_db_init_parm_type type = DBInitErrorParmType(error);
    const std::string text = MapADBInitErrorToString(strings_, error, "<1>", "<2>");
    EXPECT_EQ(text.find("<1>") != text.npos, type != IERR_NOPARMS && type != IERR_NEVER) << value;
    EXPECT_EQ(text.find("<2>") != text.npos,
              type == IERR_LOG_MIRROR || type == IERR_DBNAME_CAPABILITY);
    EXPECT_EQ(MapADBInitError(error) == msg::kErrnoOther, type == IERR_NEVER) << value;
  }

  uint32_t message = 0;
  EXPECT_TRUE(MapADBInitError(FILE_OKAY, message));
  EXPECT_EQ(message, 5309u);
  EXPECT_FALSE(MapADBInitError(a_db_init_error{-12345}, message));
  EXPECT_EQ(message, 0u);
  EXPECT_EQ(DBInitErrorSQLSTATE(FILE_NOT_DB), 689);
  EXPECT_EQ(DBInitErrorSQLSTATE(a_db_init_error{-12345}), 1240);
}

TEST_F(EnglishStrings, Banners) {
  EXPECT_EQ(GetBanner(strings_, msg::kAnswerYes, "1.2", true, true),
            "yes Version 1.2 (debug) (beta)");
  EXPECT_EQ(GetBanner_p(strings_, msg::kAnswerNo, msg::kAnswerYes, "1.2"), "noyes Version 1.2");
  EXPECT_EQ(GetBanner_p(strings_, msg::kAnswerNo, msg::kAnswerYes, std::string(300, 'v')).size(),
            255u);
}

}  // namespace
}  // namespace admintool
