#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text/char_stepper.h"
#include "config/arguments/argument_files.h"
#include "config/arguments/make_argv.h"
#include "config/arguments/tool_scan.h"
#include "config/data_sources/client_parms.h"
#include "config/settings/scrambler.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::WriteFile;
using testing::ElementsAre;

TEST(ArgumentTokens, QuotesAndContinuations) {
  const std::pair<const char*, std::optional<Arguments>> cases[] = {
      {" \v\f", Arguments{}},
      {"-c uid=x &\n   ;eng=y\t& \r\r;z\n-v", Arguments{"-c", "uid=x;eng=y;z", "-v"}},
      {"a & b c&\nd &x\ne\n&\nf", Arguments{"a", "&", "b", "c&", "d", "&x", "e", "&", "f"}},
      {R"("a b\\\"\n"c"d "")", Arguments{R"(a b\"\n)", "c\"d", ""}},
      {R"(a "b\")", std::nullopt},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(do_string_expand(text), tokens) << text;
  EXPECT_EQ(StringToArgvForTool("@a #b", "tool"), (Arguments{"tool", "@a", "#b"}));
}

TEST(ConditionalLines, Conditions) {
  const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
      {"yes ", {" tool=dba,dbx", " TOOL=DBX,dba #note, x", "  dbx", " dbx #note", " tool=dbx "}},
      {"no ", {" tool=dbxy", " tool=db", " tool=xdbx", "\tdbx", "def dbx", ""}},
      {std::nullopt,
       {" tool= dbx", " dbx,dba", " tool=", " tool=,dbx", " tool=dbx,", " tool dbx", " dbx x",
        " tool=#x", " tool=a#x", " "}},
  };
  for (const auto& [kept, conditions] : cases) {
    for (const std::string& condition : conditions) {
      EXPECT_EQ(tool_scan("#if" + condition + "\nyes\n#else\nno\n#endif", "dbx", ' '), kept)
          << condition;
    }
  }
}

TEST(ConditionalLines, Blocks) {
  const char* text =
      " top\r\n # comment\r \n#if a\nA\n#if tool\n#else\nhidden\n#endif\n"
      "#ELIF tool=b,c\n  #if c\nC\n  #else\nB\n  #endif\n#elif b\nlate\n#else\nother\n#endif\nend";
  EXPECT_EQ(tool_scan(text, "b", '|'), " top||B|end|");
  EXPECT_EQ(tool_scan(text, "c", '|'), " top||C|end|");
  EXPECT_EQ(tool_scan(text, "z", '|', 8), " top||ot");
  EXPECT_EQ(tool_scan(text, "a", '|'), std::nullopt);  // only "a" reaches the malformed line
  for (const char* unpaired : {"#endif", "#else", "#elif b", "#if b", "#if a\n#if b\n#endif"}) {
    EXPECT_EQ(tool_scan(unpaired, "b", ' '), std::nullopt) << unpaired;
  }
}

class ArgumentFiles : public testing::Test {
 protected:
  // Returns the argument that names the file.
  std::string File(const std::string& name, const std::string& text) {
    WriteFile(directory_ / name, text);
    return '@' + directory_ / name;
  }

  ExpandResult Expand(const Arguments& in) { return FilenameExpandForTool(in, out_, name_, "dbx"); }

  const test::TempDir directory_;
  Arguments out_ = {"stale"};
  std::string name_ = "stale";
};

TEST_F(ArgumentFiles, ExpandInPlaceAndVariableBeatsFile) {
  const std::string inner = File("inner", "#if dbx\nmine\n#else\nother\n#endif\n");
  const std::string both = File("both", "file");
  const test::ScopedEnv variable(both.substr(1), "#variable " + inner);
  EXPECT_EQ(Expand({"tool", File("outer", "a " + both + " b"), "z@"}), ExpandResult::kPlain);
  EXPECT_THAT(out_, ElementsAre("tool", "a", "#variable", "mine", "b", "z@"));
  EXPECT_EQ(name_, inner.substr(1));

  EXPECT_EQ(FilenameExpand(Arguments{inner}, out_, name_), ExpandResult::kPlain);
  EXPECT_THAT(out_, ElementsAre("other"));
}

TEST_F(ArgumentFiles, TellsWhetherTheLastTopLevelFileWasScrambled) {
  const std::string plain = File("plain", "p");
  const std::string scrambled = File("scrambled", encryptIniFile("s " + plain).value());
  const test::ScopedEnv variable("ARGS", scrambled);
  EXPECT_EQ(Expand({plain, scrambled}), ExpandResult::kScrambled);
  EXPECT_THAT(out_, ElementsAre("p", "s", "p"));
  EXPECT_EQ(Expand({scrambled, plain}), ExpandResult::kPlain);
  EXPECT_EQ(Expand({"@ARGS"}), ExpandResult::kPlain);
}

TEST_F(ArgumentFiles, FailureNamesTheCulprit) {
  const std::string huge = File("huge", "");
  std::filesystem::resize_file(huge.substr(1), kMaxArgumentFileSize + 1);
  for (const std::string& argument :
       {'@' + directory_ / "absent", '@' + directory_.path(), File("quote", "\"a"),
        File("endif", "#endif"), File("self", '@' + directory_ / "self"), huge,
        File("nul", std::string("-a\0-b -c", 8)),
        File("scrambled nul", encryptIniFile(std::string("-a\0-b", 5)).value())}) {
    EXPECT_EQ(Expand({"tool", argument}), ExpandResult::kFailed);
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(name_, argument.substr(1));
  }
  const test::ScopedEnv variable("ARGS", "a \"b");
  EXPECT_EQ(Expand({"@ARGS"}), ExpandResult::kFailed);
  EXPECT_EQ(name_, "a \"b");
}

TEST_F(ArgumentFiles, NestSixteenDeep) {
  std::string argument = "deep";
  for (int depth = 0; depth < 16; ++depth) argument = File(std::to_string(depth), argument);
  EXPECT_EQ(Expand({argument}), ExpandResult::kPlain);
  EXPECT_EQ(Expand({File("more", argument)}), ExpandResult::kFailed);
}

Arguments Split(std::string text) {
  std::vector<char*> argv;
  const int argc = make_argv(text.data(), "tool", argv);
  EXPECT_STREQ(argv.at(0), "tool");
  EXPECT_EQ(argv.at(argc), nullptr);
  return {argv.begin() + 1, argv.begin() + argc};
}

TEST(MakeArgv, CutsInPlace) {
  const std::pair<const char*, Arguments> cases[] = {
      {" \r\n", {}},
      {"a\tb \"c d\"e\n@\"f\\\\ \\\"g\" \"\"", {"a\tb", "c d", "e", R"(@f\\ "g)", ""}},
      {R"(a\"b\\c" "d\\e\f\"")", {R"(a"b\\c")", R"(d\e\f")"}},
      {R"("\\host\share" "\\host" "\\host\a\\b")", {R"(\\host\share)", R"(\host)", R"(\host\a\b)"}},
      {"@\"open end", {"@open end"}},
      {"\"open\\", {"open\\"}},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(Split(text), arguments) << text;
}

TEST(MakeArgv, TrailByteIsNoBackslash) {
  struct DoubleByte final : CharStepper {
    unsigned nbytes_following(unsigned char lead) const override { return lead == 0x95; }
  } const stepper;
  const CharStepper& previous = OsCharStepper();
  SetOsCharStepper(&stepper);
  EXPECT_THAT(Split("\"\x95\\\" a \x95"), ElementsAre("\x95\\", "a", "\x95"));
  EXPECT_EQ(ParseDBName("d\\\x95\\x.db"), "\x95\\x");
  SetOsCharStepper(&previous);
}

}  // namespace
}  // namespace admintool
