#include <gmock/gmock.h>

#include "sql/hooks/tool_hooks.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class HookDictionary : public test::LibraryTest {
 protected:
  std::unique_ptr<HookCall> CallOf(const char* name, bool verbose = false) {
    ToolHookList hooks(errors_.callback(), messages_.callback(), verbose, "dbtvsync");
    hooks.addProbedHook("o\"wner", name);
    hooks.finiHookProbe();
    return hooks.initHookCall(name);
  }

  test::MessageRecorder errors_, messages_;
};

TEST_F(HookDictionary, SendsMembersAndDefaultsButNoGroups) {
  const auto call = CallOf("SP_HOOK_DBTVSYNC_DELAY");
  EXPECT_TRUE(call->setInputDictEntry("publication_0", "it's C:\\new"));
  EXPECT_FALSE(call->setInputDictEntry("Script Version", "v1"));
  EXPECT_EQ(call->getFillDictEntrySql(),
            "insert into #hook_dict values( 'Tarvos user','' ); "
            "insert into #hook_dict values( 'delay duration','0' ); "
            "insert into #hook_dict values( 'maximum accumulated delay','4294967296' ); "
            "insert into #hook_dict values( 'publication_0','it''s C:\\\\new' ); ");
  EXPECT_EQ(call->getCallSql(), R"(execute "o""wner".sp_hook_dbtvsync_delay)");

  call->setInputDictEntry("script version", std::string(20000, 'x'));
  std::vector<size_t> lengths;
  std::string_view name, value;
  size_t pos = 99;
  for (bool more = call->getFirstNameValuePair(name, value, pos); more;
       more = call->getNextNameValuePair(name, value, pos)) {
    lengths.push_back(value.size());
  }
  EXPECT_THAT(lengths, ElementsAre(0, 1, 10, 10240, 11));
  EXPECT_EQ(messages_.text(), "");
}

TEST_F(HookDictionary, ReportsWhatAHookShouldNotHaveDone) {
  EXPECT_EQ(CallOf("sp_hook_dbtvsync_nothing"), nullptr);
  EXPECT_THAT(messages_.text(), HasSubstr("sp_hook_dbtvsync_nothing"));

  const auto call = CallOf("sp_hook_dbtvsync_delay");
  messages_.Clear();
  EXPECT_TRUE(call->setResultDictEntry("delay duration", "5"));
  EXPECT_TRUE(call->setResultDictEntry("Tarvos user", ""));
  EXPECT_EQ(messages_.text(), "");
  EXPECT_TRUE(call->setResultDictEntry("Tarvos user", "changed"));
  EXPECT_THAT(messages_.text(), HasSubstr("\"Tarvos user\""));
  EXPECT_STREQ(call->getResultDictEntry("Tarvos user"), "changed");

  EXPECT_FALSE(call->setResultDictEntry("publication_7", "p"));
  EXPECT_THAT(errors_.text(), HasSubstr("publication_7"));
  EXPECT_EQ(call->getResultDictEntry("publication_7"), nullptr);
}

TEST_F(HookDictionary, VerboseModeShowsEveryStep) {
  const auto call = CallOf("sp_hook_dbtvsync_begin", /*verbose=*/true);
  call->setInputDictEntry("Tarvos user", "100%");
  call->getFillDictEntrySql();
  call->doneResults();
  EXPECT_THAT(messages_.messages(),
              ElementsAre("Hook procedures found:", "sp_hook_dbtvsync_begin",
                          "insert into #hook_dict values( 'Tarvos user','100%' ); ",
                          "Tarvos user = '100%'", "script version = ''"));
}

}  // namespace
}  // namespace admintool
