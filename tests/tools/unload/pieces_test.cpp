// The parts of the unload that need no server.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>

#include "config/connection_strings/keyword_slots.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/connect/start_line.h"
#include "tools/unload/reload/row_copy.h"
#include "tools/unload/script/file_scan.h"
#include "tools/unload/source/collation.h"

namespace admintool::unload {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Texts = std::vector<std::string>;

class UnloadPieces : public test::LibraryTest {
 protected:
  UnloadPieces() { ui_.vq_randpass = "PW"; }

  std::string CurrentLine(std::string_view given) {
    a_string_parms sp(client_key::kCount);
    sp.set(client_key::kStartLine, given);
    create_startline(ui_, sp);
    return sp.get(client_key::kStartLine);
  }

  std::string OlderLine(std::string_view given) {
    a_string_parms sp(client_key::kCount);
    ui_.orig_startline = given;
    CreateOlderStartline(ui_, sp);
    return sp.get(client_key::kStartLine);
  }

  test::TempDir directory_;
  test::MessageRecorder errors_;
  an_unload_db record_ = [this] {
    an_unload_db record{};
    record.errorrtn = errors_.callback();
    return record;
  }();
  an_unload_info ui_{record_};
};

TEST_F(UnloadPieces, ScriptsAreCutAtGoLines) {
  const std::pair<std::string, Texts> kCases[] = {
      {"a\ngo\n  b 'go'\ngo\r\nc", {"a\n", "b 'go'\n", "c"}},
      {" \ngo\n\ngo\n", {}},
      {"a\ngo \nGO\n go\nago\ngo", {"a\ngo \nGO\n go\nago\ngo"}},
      {"'a''\ngo\n' \"\ngo\n\"\ngo\nb", {"'a''\ngo\n' \"\ngo\n\"\n", "b"}},
      {"-- '\ngo\n// \"\ngo\na % '\ngo\n", {"-- '\n", "// \"\n", "a % '\n"}},
      {"/* /* ' */\ngo\n*/\ngo\n/*/\ngo\n", {"/* /* ' */\ngo\n*/\n", "/*/\ngo\n"}},
      {"'open\ngo\n", {"'open\ngo\n"}},
  };
  for (const auto& [script, expected] : kCases) {
    test::WriteFile(directory_ / "script", script);
    for (const size_t buffer_size : {1, 4, 5, 32768}) {
      FileScan scan(directory_ / "script", errors_.callback(), false, buffer_size);
      Texts statements;
      for (std::string statement; scan.GetCommand(statement);) statements.push_back(statement);
      EXPECT_EQ(statements, expected) << buffer_size;
      EXPECT_FALSE(scan.Error());
    }
  }

  FileScan unreadable(directory_.path(), errors_.callback());
  std::string statement;
  EXPECT_FALSE(unreadable.GetCommand(statement));
  EXPECT_TRUE(unreadable.Error());
  EXPECT_EQ(errors_.text(), "A script file cannot be read.\n");
}

TEST_F(UnloadPieces, StartLinesKeepOnlyHarmlessSwitches) {
  const std::string flags = " -gc 20 -gd all -gk all -gl all -gm 1 -gu all -qi -qs -ti 4400";
  const test::ScopedEnv more("MORE_SWITCHES", "-o \"a b\" -gm 9");
  EXPECT_EQ(CurrentLine(""), "ruvez16 -su PW -c 40p" + flags);
  EXPECT_EQ(CurrentLine("START_VQ -GD none\t-c 9m -n other -z"), "ruvez16 -su PW -c 9m -z" + flags);
  EXPECT_EQ(CurrentLine("ruvez16 @MORE_SWITCHES"), "ruvez16 -su PW -o \"a b\"" + flags);
  EXPECT_EQ(CurrentLine("ruvez16 -c 9m -v"), "ruvez16 -c 9m -v");
  EXPECT_EQ(errors_.text(), "");
  EXPECT_EQ(CurrentLine("ruvez16 -c 9m stray"), "ruvez16 -c 9m stray");
  EXPECT_EQ(CurrentLine("ruvez16 @no_such_file"), "ruvez16 @no_such_file");
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("\"stray\""), HasSubstr("no_such_file")));
  record_.reload_page_size = 1024;
  EXPECT_EQ(CurrentLine("ruvez16"), "ruvez16 -su PW  -gp 4096" + flags);

  record_.notemp_size = 7;
  record_.startline_old = "-ek secret -z";
  EXPECT_THAT(StartLineForDisplay(OlderLine("")),
              testing::MatchesRegex(".*/vqunlspt -vqnotemp 7 -vqro 1 -c 48MB .* shmem -ek -z"));
  const test::ScopedEnv writable("vqunload_no_vqro", "");
  EXPECT_THAT(OlderLine("ruvez16 -ek \"a b\" -z"),
              testing::StartsWith("vqunlspt -ek \"a b\" -z -vqnotemp 7 -c 48MB"));
  EXPECT_TRUE(
      CommandLineContains("-n x -ek *** " + ui_.mod_startline.substr(10), ui_.mod_startline));
  EXPECT_FALSE(CommandLineContains("-n x -z", ui_.mod_startline));
}

TEST_F(UnloadPieces, PasswordsDiffer) {
  const std::string password = GenRandomPassword(19).value_or("");
  EXPECT_THAT(password, testing::MatchesRegex("[A-Za-z0-9]{19}"));
  EXPECT_NE(GenRandomPassword(19), password);
}

TEST_F(UnloadPieces, ServerVersions) {
  EXPECT_EQ(ParseEngineVersion("x/12.7.0/ESD 5/y"), (an_engine_version{12, 7, 5}));
  EXPECT_EQ(ParseEngineVersion("x/12.6.0/a/ESD LATEST/"), (an_engine_version{12, 6, INT32_MAX}));
  EXPECT_EQ(ParseEngineVersion("16.0.0.42/16.0.0.428/"), (an_engine_version{16, 0, 0}));
  EXPECT_EQ(ParseEngineVersion("12.7"), an_engine_version{});
}

TEST_F(UnloadPieces, FetchesStayWithinTheirBudget) {
  EXPECT_EQ(RowsPerFetch(4, 1), 161);
  EXPECT_EQ(RowsPerFetch(40, 10), 19);
  EXPECT_EQ(RowsPerFetch(24000, 1), 1);
  EXPECT_EQ(RowsPerFetch(90000, 500), 1);
}

TEST_F(UnloadPieces, ATableOfTheSynchronizationServerLoadsWithDefaults) {
  EXPECT_THAT(MakeLoadTable(ui_, {1, "DBO", "TV_user"}, "f", "UTF-8"),
              HasSubstr("\tDEFAULTS ON\n"));
  record_.unordered = record_.escape_char_present = true;
  record_.escape_char = '!';
  EXPECT_EQ(MakeLoadTable(ui_, {1, "a\"b", "tv_user"}, "f", "UTF-8"),
            "LOAD TABLE \"a\"\"b\".\"tv_user\" \n\tFROM 'f'\n\tFORMAT 'TEXT' QUOTES ON\n"
            "\tORDER ON ESCAPES ON\n\tESCAPE CHARACTER '!'\n\tCHECK CONSTRAINTS OFF COMPUTES OFF\n"
            "\tSTRIP OFF DELIMITED BY ','\n\tWITH CHECKPOINT OFF\n\tENCODING 'UTF-8'");
}

TEST_F(UnloadPieces, ACollationAsALiteral) {
  a_custom_collation_info record;
  record.set("Jk", "", {}, "");
  const std::string text = get_custom_collation_defn_hex(record);
  EXPECT_EQ(text.size(), 3662);
  EXPECT_THAT(text, testing::StartsWith("0x02004a6b00"));
}

TEST_F(UnloadPieces, TheCleanupListKeepsOrUndoes) {
  using Files = std::map<std::string, std::string>;
  const auto outcome = [&](bool succeeded) {
    const test::TempDir directory;
    for (const char* name : {"db", "log", "log.olg", "mirror"})
      test::WriteFile(directory / name, name);
    CleanupList list(errors_.callback());
    list.AddFileToCleanupList(directory / "log.olg", true);
    list.AddFileToCleanupList(directory / "store", true);
    EXPECT_TRUE(list.backup_file(directory / "db"));
    EXPECT_TRUE(list.EraseOnSuccess(directory / "mirror"));
    EXPECT_TRUE(
        list.KeepAs(directory / "log", Texts{directory / "log.olg", directory / "log.olh"}));
    for (const char* name : {"db", "store"}) test::WriteFile(directory / name, "new");
    list.CleanupReloadFiles(succeeded);

    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      files[entry.path().filename()] = test::ReadFile(entry.path());
    }
    return files;
  };

  EXPECT_EQ(outcome(true), (Files{{"db", "new"},
                                  {"db.before_schema_reload", "db"},
                                  {"log.olg", "log.olg"},
                                  {"log.olh", "log"},
                                  {"store", "new"}}));
  Files original = {{"db", "db"}, {"log", "log"}, {"log.olg", "log.olg"}, {"mirror", "mirror"}};
  EXPECT_EQ(outcome(false), original);
  const test::ScopedEnv keep("vqunload_keep_gen", "");
  original["store"] = "new";
  EXPECT_EQ(outcome(false), original);
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(UnloadPieces, AFileWhoseBackupHasGoneIsKept) {
  const test::TempDir directory;
  test::WriteFile(directory / "db", "old");
  CleanupList list(errors_.callback());
  ASSERT_TRUE(list.backup_file(directory / "db"));
  test::WriteFile(directory / "db", "new");
  std::filesystem::remove(directory / "db.before_schema_reload");
  list.CleanupReloadFiles(/*succeeded=*/false);
  EXPECT_EQ(test::ReadFile(directory / "db"), "new");
  EXPECT_THAT(errors_.text(), HasSubstr("db.before_schema_reload"));
}

}  // namespace
}  // namespace admintool::unload
