// Output logs sent by a remote agent, through the message layer, into the consolidated database's
// remote output file.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "replication/oob/out_of_band.h"
#include "replication/receive/receiving.h"

namespace admintool {
namespace {

using testing::HasSubstr;

// A file that cannot be opened gives an empty string, just as an empty file does, so a test may
// compare with "" whether or not the output file was ever created.
std::string Contents(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What goes wrong while sending is collected in link_errors and what goes wrong while receiving in
// errors, so a test can tell which side complained.
class OutOfBand : public test::Receiving {
 protected:
  // Sends `user`'s output log as its agent would, with "output_log_send_now" set.
  void SendLog(const std::string& user, const std::string& log) {
    const std::string log_file = dir / (user + ".log");
    // The temporary stream is closed at the end of this statement, so the whole log is on disk
    // before Init is given its path.
    std::ofstream(log_file) << log;
    // The variable must outlive the Poll below: the check there is that a log is not sent twice
    // even while the setting still asks for it.
    const test::ScopedEnv now("output_log_send_now", "YES");
    const auto layer = SenderLayer(user);
    ASSERT_TRUE(layer) << link_errors.text();
    RegistrySettingsFactory factory;
    const auto put = PutOutOfBand::Init({.errorrtn = link_errors.callback(),
                                         .msgrtn = link_errors.callback(),
                                         .layer = layer.get(),
                                         .max_msg_len = 25000,
                                         .compression = 6,
                                         .factory = &factory,
                                         .log_file = log_file,
                                         .publisher = user,
                                         .consolidate_id = "hub",
                                         .consolidate_type = "file",
                                         .consolidate_addr = inbox});
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on to
    // its own checks.
    ASSERT_TRUE(put) << link_errors.text();
    // The environment keeps nothing written, yet the sent log is not sent again.
    const size_t waiting = Waiting();
    // The count was taken after Init, which has already sent the log, so an unchanged count means
    // that Poll added no second message.
    ASSERT_TRUE(put->Poll());
    EXPECT_EQ(Waiting(), waiting);
  }

  // The path is set before each run, so one test can fail with one file and try again with
  // another.
  short ReceiveInto(const std::string& file) {
    remote_output_file = file;
    return Receive();
  }
};

// The two logs cover both cases of the cut. East's first line may be the tail of a longer one and
// is dropped, leaving "first\nsecond"; west's log has no line break, so there is no second line to
// start from and it is kept whole. Both end without a newline and are given one, so that the next
// heading starts on its own line.
TEST_F(OutOfBand, ARemoteUsersLogIsAppendedFromItsSecondLine) {
  SendLog("east", "half a line\nfirst\nsecond");
  SendLog("west", "one line only");
  const std::string output = dir / "remote.log";
  ASSERT_EQ(ReceiveInto(output), 0) << errors.text();
  EXPECT_EQ(Contents(output),
            "---- Output log of \"east\" ----\nfirst\nsecond\n"
            "---- Output log of \"west\" ----\none line only\n");
  EXPECT_THAT(messages.text(), HasSubstr("Received the output log of \"east\""));
  EXPECT_EQ(Waiting(), 0u);
}

// A log from someone who is no remote user is dropped; one that cannot be written is reported and
// stays in the link until a later round writes it.
TEST_F(OutOfBand, OnlyRemoteUsersAreHeardAndWritesAreChecked) {
  // The user may connect but is granted no remote rights, which is what sets it apart from east
  // and west.
  Run("grant connect to stranger identified by 'x'");
  std::filesystem::create_directories(dir / "stranger");
  SendLog("stranger", "who am I");
  const std::string output = dir / "remote.log";
  ASSERT_EQ(ReceiveInto(output), 0) << errors.text();
  EXPECT_THAT(errors.text(), HasSubstr("\"stranger\" is not a remote user"));
  EXPECT_EQ(Contents(output), "");

  SendLog("east", "x\ny\n");
  // The directory "missing" is never created, so opening the file for writing fails.
  const std::string nowhere = dir / "missing/remote.log";
  // The round still returns 0: a log that cannot be written is reported without failing the run,
  // and the waiting count of 1 shows that its message was kept.
  ASSERT_EQ(ReceiveInto(nowhere), 0);
  EXPECT_THAT(errors.text(), HasSubstr("\"" + nowhere + "\" cannot be written"));
  EXPECT_EQ(Waiting(), 1u);
  ASSERT_EQ(ReceiveInto(output), 0) << errors.text();
  EXPECT_EQ(Contents(output), "---- Output log of \"east\" ----\ny\n");
  EXPECT_EQ(Waiting(), 0u);
}

// A database in the middle passes a log on only when some of it fits; otherwise the relay fails.
TEST_F(OutOfBand, ARelayThatCarriesNoLogFails) {
  RegistrySettingsFactory factory;
  const a_link_init links[] = {{"file", "", dir / "mid"}};
  const auto layer = a_message_layer::MessageInit(
      {.error_rtn = link_errors.callback(), .max_len = 300, .publisher = "mid", .compression = 6},
      factory, links);
  ASSERT_TRUE(layer) << link_errors.text();
  const auto put = PutOutOfBand::Init({.errorrtn = link_errors.callback(),
                                       .layer = layer.get(),
                                       .max_msg_len = 300,
                                       .compression = 6,
                                       .factory = &factory,
                                       .log_file = dir / "mid.log",
                                       .publisher = "mid",
                                       .consolidate_id = "hub",
                                       .consolidate_type = "file",
                                       .consolidate_addr = inbox});
  ASSERT_TRUE(put) << link_errors.text();
  // The digits after A and L are hexadecimal lengths: 8 covers "0004east" and 5 covers "short". In
  // the record below, 190 is 400, more than the layer's max_len of 300.
  const std::string fits = "A000000080004east?L00000005short?";
  const std::string too_long = "A000000080004east?L00000190" + std::string(400, 'x') + "?";
  EXPECT_TRUE(put->Relay(fits)) << link_errors.text();
  EXPECT_EQ(Waiting(), 1u);
  EXPECT_FALSE(put->Relay(too_long));
  EXPECT_THAT(link_errors.text(), HasSubstr("could not be passed on"));
  // Still the one message from the first relay: the refused log left nothing behind in the link.
  EXPECT_EQ(Waiting(), 1u);
}

// A log passed on begins at a line already: every line of it arrives.
TEST_F(OutOfBand, ARelayedLogKeepsItsFirstLine) {
  RegistrySettingsFactory factory;
  const auto layer = SenderLayer("west");
  ASSERT_TRUE(layer) << link_errors.text();
  const auto put = PutOutOfBand::Init({.errorrtn = link_errors.callback(),
                                       .layer = layer.get(),
                                       .max_msg_len = 25000,
                                       .compression = 6,
                                       .factory = &factory,
                                       .log_file = dir / "west.log",
                                       .publisher = "west",
                                       .consolidate_id = "hub",
                                       .consolidate_type = "file",
                                       .consolidate_addr = inbox});
  ASSERT_TRUE(put) << link_errors.text();
  // Length 0D is 13, the six bytes of "first\n" and the seven of "second\n". The message travels
  // through west's layer, but the path names east, and the heading expected below is east's.
  ASSERT_TRUE(put->Relay("A000000080004east?L0000000Dfirst\nsecond\n?")) << link_errors.text();
  const std::string output = dir / "remote.log";
  ASSERT_EQ(ReceiveInto(output), 0) << errors.text();
  EXPECT_EQ(Contents(output), "---- Output log of \"east\" ----\nfirst\nsecond\n");
}

// In the good path the length 10 is 16 in decimal: two names of four letters, each behind its own
// four digits. The sender is the last name, not the first.
TEST(OutOfBandPath, NamesTheWriterLastAndRefusesDamagedRecords) {
  const std::string path = "A000000100004mid10004east?L00000003log?";
  EXPECT_EQ(OOBGetSender(path), "east");
  EXPECT_EQ(OOBPath(path), (std::vector<std::string>{"mid1", "east"}));
  // The first takes nine characters, "mid10004e", as a name and leaves "ast", too short for
  // another length. The second promises 16 characters where fewer follow, and the third stops
  // inside its length.
  for (const char* damaged : {"A000000100009mid10004east?", "A00000010004mid1?", "A0000"}) {
    EXPECT_FALSE(OOBPath(damaged)) << damaged;
  }
  // A record without a path is not damaged: the result holds an empty list, unlike the refusals
  // above, which hold no list at all.
  EXPECT_EQ(OOBPath("L00000003log?"), std::vector<std::string>{});
}

}  // namespace
}  // namespace admintool
