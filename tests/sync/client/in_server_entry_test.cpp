// The in-server entry: its four text arguments, the record it builds, the output file and the
// result text.
#include "sync/client/entry/in_server_entry.h"

#include <gtest/gtest.h>
#include <sqldef.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool::sync {
namespace {

// The server's side: values 1 to 4 as given, and the result that the call sets.
struct ServerCall {
  // Without a text, GetValue hands out a null pointer and length 0, which is how a test passes
  // NULL. With fetchable false the fetch itself fails.
  struct Value {
    std::optional<std::string> text;
    unsigned short type = DT_VARCHAR;
    bool fetchable = true;
  };
  // Five slots let the argument number serve as the index. Slot 0 stays unused, as argument 0 is
  // the result.
  Value values[5];
  std::string result;
  int results = 0;
};

short GetValue(void* handle, uint32_t arg_num, an_extfn_value* value) {
  auto& call = *static_cast<ServerCall*>(handle);
  if (arg_num > 4 || !call.values[arg_num].fetchable) return 0;
  ServerCall::Value& given = call.values[arg_num];
  value->type = given.type;
  // The pointer leads into the ServerCall's own string, which must not change while the entry
  // reads it. Equal piece and total lengths say that one piece holds the whole value.
  value->data = given.text ? given.text->data() : nullptr;
  value->piece_len = value->len_total = given.text ? static_cast<uint32_t>(given.text->size()) : 0;
  return 1;
}

short SetValue(void* handle, uint32_t arg_num, an_extfn_value* value, short /*append*/) {
  auto& call = *static_cast<ServerCall*>(handle);
  // Accepts nothing but the result, as DT_FIXCHAR. The given length ends the text, not a
  // terminator.
  if (arg_num != 0 || value->type != DT_FIXCHAR) return 0;
  call.result.assign(static_cast<const char*>(value->data), value->piece_len);
  // Counted so that a test can tell a result set once from one set repeatedly.
  ++call.results;
  return 1;
}

const an_extfn_api kApi{GetValue, SetValue};

// What the entry was given.
struct Seen {
  bool called = false;
  std::vector<std::string> argv;
  std::string connectparms, extended_options, pub_name;
  bool verbose = false, hide_conn_str = false, hide_tv_pwd = false;
  // The one input here: the exit code that RecordingEntry returns.
  uint16_t answer = 0;
} g_seen;

// Takes the place of the synchronization and copies the texts, so the checks do not depend on how
// long the record lives. The argument list is walked up to its null end.
uint16_t RecordingEntry(a_sync_db* record) {
  g_seen.called = true;
  for (char** at = record->argv; *at != nullptr; ++at) g_seen.argv.emplace_back(*at);
  g_seen.connectparms = record->connectparms;
  g_seen.extended_options = record->extended_options;
  g_seen.pub_name = record->upload_defs->pub_name;
  g_seen.verbose = record->verbose;
  g_seen.hide_conn_str = record->hide_conn_str;
  g_seen.hide_tv_pwd = record->hide_tv_pwd;
  record->msgrtn("first line");
  record->errorrtn("an error");
  return g_seen.answer;
}

class InServer : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A global outlives the fixture and would otherwise carry one test's record into the next.
    g_seen = {};
    call.values[1].text = "UID=dba;PWD=two words";
    call.values[2].text = "pub1";
    call.values[3].text = "v";
    call.values[4].text = dir / "out.log";
  }
  std::string Output() {
    std::ifstream in(dir / "out.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  admintool::test::TempDir dir;
  ServerCall call;
};

TEST_F(InServer, BuildsAMaskedRecordAndLogsToTheOutputFile) {
  InServerSynchronize(&kApi, &call, RecordingEntry);
  ASSERT_TRUE(g_seen.called);
  // The third argument, v, shows up as the option -v, as the extended options and as the verbose
  // flag. The password stays readable in the record; the two hide flags ask for the masking.
  const std::vector<std::string> argv{"dbtvsync", "-c",   "UID=dba;PWD=two words",
                                      "-n",       "pub1", "-v"};
  EXPECT_EQ(g_seen.argv, argv);
  EXPECT_EQ(g_seen.connectparms, "UID=dba;PWD=two words");
  EXPECT_EQ(g_seen.extended_options, "v");
  EXPECT_EQ(g_seen.pub_name, "pub1");
  EXPECT_TRUE(g_seen.verbose);
  EXPECT_TRUE(g_seen.hide_conn_str);
  EXPECT_TRUE(g_seen.hide_tv_pwd);
  EXPECT_EQ(Output(), "first line\nan error\n");
  EXPECT_EQ(call.results, 1);
  EXPECT_EQ(call.result, "Synchronization completed");
}

TEST_F(InServer, TheResultNamesHowTheSynchronizationEnded) {
  const std::pair<uint16_t, const char*> cases[] = {{0, "Synchronization completed"},
                                                    {5, "Synchronization stopped"},
                                                    {1, "Synchronization failed"},
                                                    {248, "Synchronization failed"}};
  call.values[4].text.reset();  // no output file: messages are dropped
  for (const auto& [code, text] : cases) {
    // Reset before the answer is set, or the code would go back to 0.
    g_seen = {};
    g_seen.answer = code;
    InServerSynchronize(&kApi, &call, RecordingEntry);
    EXPECT_EQ(call.result, text) << code;
  }
}

TEST_F(InServer, RefusesArgumentsThatAreNoTextsAndAnOutputFileThatCannotBeOpened) {
  // The text remains pub1, so the type alone leads to the refusal. The message gives the
  // argument's number and its type, 496 for DT_INT.
  call.values[2].type = DT_INT;
  InServerSynchronize(&kApi, &call, RecordingEntry);
  EXPECT_EQ(call.result,
            "Please provide four parameters with varch or char type i = 2 and type = 496");

  call.values[2].type = DT_FIXCHAR;
  // A failed fetch has a shorter message. That it is reached shows argument 2 passing as
  // DT_FIXCHAR.
  call.values[3].fetchable = false;
  InServerSynchronize(&kApi, &call, RecordingEntry);
  EXPECT_EQ(call.result, "Please provide four parameters with varchar or char type");
  EXPECT_FALSE(g_seen.called);

  call.values[3].fetchable = true;
  // The directory does not exist, so opening fails. The entry is not called, although all four
  // arguments are now in order.
  call.values[4].text = dir / "missing/out.log";
  InServerSynchronize(&kApi, &call, RecordingEntry);
  EXPECT_FALSE(g_seen.called);
  EXPECT_EQ(call.result, "The output file of the synchronization cannot be opened.");
}

}  // namespace
}  // namespace admintool::sync
