// The agent's entry and loop, run on a database with remote users.
#include <gmock/gmock.h>

#include "replication/receive/receiving.h"

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::Not;

class Agent : public test::Receiving {
 protected:
  void SetUp() override {
    Receiving::SetUp();
    Run(R"(create table ended(code varchar(10));
      create procedure sp_hook_duzoderu_end()
      begin insert into DBA.ended select value from #hook_dict where name = 'exit code'; end)");
  }
  // As Receive, without batch mode and with a message-queue callback of our choice.
  short RunUntil(MSG_QUEUE_CALLBACK pump) {
    record.batch = 0;
    record.msgqueuertn = pump;
    return DUZoderuSQL(&record);
  }
};

TEST_F(Agent, ARecordOfAnotherVersionDoesNothing) {
  Receive();
  record.version = 15000;
  messages.Clear();
  EXPECT_EQ(DUZoderuSQL(&record), 1);
  EXPECT_THAT(errors.text(), HasSubstr("another version"));
  EXPECT_THAT(messages.messages(), testing::IsEmpty());
  EXPECT_EQ(Value("select count(*) from ended"), "1");  // of the first run only
}

// A caller that asks to stop at once wakes the loop from its sleep; the secrets of the command line
// are not shown.
TEST_F(Agent, StoppedByTheCallerAndShowsNoSecrets) {
  Receive();
  Run("delete from ended; commit");
  record.verbose = 1;
  const std::string secret = "UID=DBA;PWD=x";
  std::vector<std::string> arguments = {"agent", "-C", secret, "-v"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  record.argv = argv.data();
  messages.Clear();
  EXPECT_EQ(RunUntil([](uint32_t) -> short { return 0; }), 0) << errors.text();
  EXPECT_THAT(messages.messages(),
              testing::Contains("Argument 2: " + std::string(secret.size(), '*')));
  EXPECT_THAT(messages.messages(), testing::Contains("Argument 3: -v"));
  EXPECT_THAT(messages.text(), Not(HasSubstr(secret)));
  EXPECT_THAT(messages.text(), HasSubstr("stopped before its work was done"));
  EXPECT_EQ(Value("select list(code) from ended"), "0");
}

// The shutdown hook ends a run that would otherwise go on.
TEST_F(Agent, TheShutdownHookStopsTheAgent) {
  Run(R"(create procedure sp_hook_duzoderu_shutdown()
    begin update #hook_dict set value = 'TRUE' where name = 'shutdown'; end)");
  Receive();
  messages.Clear();
  EXPECT_EQ(RunUntil([](uint32_t) -> short { return 1; }), 0) << errors.text();
  EXPECT_THAT(messages.text(), HasSubstr("sp_hook_duzoderu_shutdown asked the agent to stop"));
  EXPECT_THAT(messages.text(), Not(HasSubstr("stopped before")));
}

// Neither side asked for means both: what arrives is applied, and the remote users are sent to.
TEST_F(Agent, NeitherSideMeansBoth) {
  Send("east", Header(0, 10), test::Transaction({"insert into orders values (1, '', null)"}, 10));
  Receive();
  record.receive = record.send = 0;
  Send("east", Header(10, 20), test::Transaction({"insert into orders values (2, '', null)"}, 20));
  EXPECT_EQ(DUZoderuSQL(&record), 0) << errors.text();
  EXPECT_TRUE(record.receive && record.send);
  EXPECT_EQ(Value("select count(*) from orders"), "2");
  EXPECT_EQ(record.errorrtn, errors.callback());  // the caller's callback is back
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "east"), {}), 1)
      << "a confirmation for east";
}

TEST_F(Agent, AMessageLengthThatCannotHoldTheFirstRecordIsRefused) {
  Receive();
  record.more = 1;
  record.max_length = 80;
  EXPECT_EQ(DUZoderuSQL(&record), 1);
  EXPECT_THAT(errors.text(), HasSubstr("80 bytes"));
}

// A round whose link fails is tried again as often as the link's settings allow, and a failed
// batch round stays due, so that the retry receives.
TEST_F(Agent, AFailedLinkIsTriedAgain) {
  Run("set remote file option DBA.max_retries = '2'; commit");
  std::filesystem::remove_all(inbox);
  EXPECT_EQ(Receive(), 1);
  EXPECT_EQ(std::ranges::count_if(messages.messages(),
                                  [](const std::string& text) {
                                    return text.find("trying again") != std::string::npos;
                                  }),
            2)
      << messages.text();
  EXPECT_THAT(errors.text(), HasSubstr("Receiving messages failed"));
}

}  // namespace
}  // namespace admintool
