// Server mode without threads: the credential encoding, the request decoder over every split of
// its input, and the event listener writing to one end of a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/server_mode/credentials.h"
#include "sync/server_mode/request_decoder.h"
#include "sync/server_mode/server_listener.h"
#include "sync/server_mode/server_queue.h"

namespace admintool::sync {
namespace {

// The fixed strings pin the encoded text itself: a round trip alone would still pass if encoder
// and decoder changed together.
TEST(Credentials, MatchThePublishedVectorsAndRoundTrip) {
  EXPECT_EQ(EncodeCredentials("dba", "sql"), "6HA6Uofcbw==");
  EXPECT_EQ(EncodeCredentials("amy", "Secret1"), "7X5rAhpQERIajKT=");
  const auto login = DecodeCredentials(EncodeCredentials("amy", "p\xC3\xA4ss word"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->uid, "amy");
  EXPECT_EQ(login->pwd, "p\xC3\xA4ss word");
  // The password ends at a second NUL; without any NUL there is only a user id.
  const auto cut = DecodeCredentials(EncodeCredentials("amy", std::string("pw\0tail", 7)));
  // The count of 7 keeps the NUL and the tail in the string; without it the constructor would stop
  // at the NUL and nothing would be cut.
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pwd, "pw");
  EXPECT_FALSE(DecodeCredentials("****"));
}

struct Decoded {
  std::vector<std::string> requests;  // "code-name handle parm|parm"
  std::string shown;
};

// Decodes `input` delivered in the given pieces, as a reader with a buffer would.
Decoded DecodeInPieces(const std::string& input, const std::vector<size_t>& cuts) {
  Decoded out;
  RequestDecoder decoder;
  std::string buffer;
  size_t from = 0;
  // The cuts must ascend, as each piece runs from the last end to the next. The input's size
  // closes the list, so no cuts means one piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (const size_t end : ends) {
    buffer += input.substr(from, end - from);
    from = end;
    // One delivery can finish several requests, so decoding repeats until the status is no longer
    // kComplete. Bytes not consumed stay at the front of the buffer and are offered again with the
    // next piece.
    for (;;) {
      RequestDecoder::Status status;
      buffer.erase(0, decoder.Decode(buffer, 0, status));
      if (status != RequestDecoder::Status::kComplete) break;
      const OpData& op = decoder.Request();
      std::string text = std::string(SyncOpName(op._op)) + " " + std::string(op.Handle());
      // The bar goes before each parameter, so "b001" had none and "s002|" had one empty
      // parameter.
      for (const std::string& parm : op._parms) text += "|" + parm;
      out.requests.push_back(text);
      decoder.Reset();
    }
  }
  // Taken once at the end, so the shown text spans all the requests; the Reset after each one must
  // not drop it.
  out.shown = decoder.TakeShown();
  return out;
}

TEST(RequestDecoder, EverySplitOfTheInputDecodesTheSame) {
  const std::string creds = EncodeCredentials("amy", "Secret1");
  // A request is a two-letter code, a four-character handle and parameters that each end in CR LF:
  // HEh0012 is a hello with handle h001 and parameter 2. BYb001 takes no parameter and must
  // complete without a line end.
  const std::string input =
      "HEh0012\r\nACa001" + creds + "\r\n0\r\nSYs001prof\r\nPWD=x\ry;rc=1\r\nSUs002\r\nBYb001";
  const Decoded whole = DecodeInPieces(input, {});
  EXPECT_EQ(whole.requests,
            (std::vector<std::string>{"SYNCOP_HELLO h001|2", "SYNCOP_AUTH a001|" + creds + "|0",
                                      "SYNCOP_SYNC s001|prof|PWD=x\ry;rc=1",
                                      "SYNCOP_NO_PROFILE_SYNC s002|", "SYNCOP_BYE b001"}));
  // The cuts fall inside codes, handles and credentials and between a CR and its LF. The two outer
  // positions are left out because they would only add an empty piece.
  for (size_t cut = 1; cut < input.size(); ++cut) {
    const Decoded split = DecodeInPieces(input, {cut});
    ASSERT_EQ(split.requests, whole.requests) << "cut at " << cut;
    ASSERT_EQ(split.shown, whole.shown) << "cut at " << cut;
  }
  std::vector<size_t> every;
  for (size_t at = 1; at < input.size(); ++at) every.push_back(at);
  EXPECT_EQ(DecodeInPieces(input, every).requests, whole.requests);
}

// A lone CR or LF belongs to the parameter, and two CR LF pairs in a row make an empty one. An
// unknown code such as XY still uses up its handle but takes no parameters, so PI is read right
// behind zzzz.
TEST(RequestDecoder, SplitsParametersAtCrLfOnly) {
  const Decoded decoded =
      DecodeInPieces("SYs001a\rb\nc\r\n\r\nCSc001s001\r\n1\r\nXYzzzzPIp001", {});
  EXPECT_EQ(decoded.requests,
            (std::vector<std::string>{"SYNCOP_SYNC s001|a\rb\nc|", "SYNCOP_CANCEL_SYNC c001|s001|1",
                                      "SYNCOP_INVALID zzzz", "SYNCOP_PING p001"}));
}

// Masks keep the length of what they hide: PWD=no becomes six asterisks and rc=1 four, while the
// profile name stays readable. Line ends are shown as the visible characters \r\n.
TEST(RequestDecoder, ShowsWhatItReadWithSecretsMasked) {
  const std::string creds = EncodeCredentials("amy", "Secret1");
  const Decoded decoded =
      DecodeInPieces("ACa001" + creds + "\r\n1\r\nSUs001PWD=no\r\nSYs002prof\r\nrc=1\r\n", {});
  EXPECT_EQ(decoded.shown, "ACa001" + std::string(creds.size(), '*') +
                               "\\r\\n1\\r\\nSUs001******\\r\\nSYs002prof\\r\\n****\\r\\n");
}

TEST(RequestDecoder, RefusesAParameterBeyondItsLimit) {
  RequestDecoder decoder;
  RequestDecoder::Status status;
  const std::string head = "SUs001";
  // There is no CR LF yet, so the refusal must come from the length alone, without waiting for the
  // parameter to end.
  decoder.Decode(head + std::string(100, 'x'), 64, status);
  EXPECT_EQ(status, RequestDecoder::Status::kTooLong);
  decoder.Reset();
  // Exactly 64 characters still pass, so the limit is inclusive and leaves out the six characters
  // of code and handle. It also shows that Reset makes the decoder usable after a refusal.
  decoder.Decode(head + std::string(64, 'x') + "\r\n", 64, status);
  EXPECT_EQ(status, RequestDecoder::Status::kComplete);
}

// Records the event rows; the database is connected as `connected` says.
class RowEngine final : public ServerModeEngine {
 public:
  // Tests flip this in the middle of a request to make rows wait and then be written.
  bool connected = true;
  std::vector<std::string> rows;

  bool ServerVerbose() const override { return false; }
  bool IsDeadServer() const override { return false; }
  void SetShutdown() override {}
  void SetShutdownFromAPI() override {}
  void SetCancel(bool) override {}
  bool AuthenticateUser(const char*, const char*) override { return false; }
  bool ChangeConnectParms(const char*, const char*) override { return false; }
  void SetUIWaitingForServerReq() override {}
  void SetOutputLogUploadStart() override {}
  bool IsDatabaseConnected() override { return connected; }
  bool AddSyncEvent(const char* type, uint32_t conn_id, uint64_t* rowId) override {
    *rowId = ++last_row_;
    // An event reads "row connection type" and its parameters follow as "row.parameter value", so
    // the one list shows both content and order. Row ids start at 1 and run on across requests.
    rows.push_back(std::to_string(*rowId) + " " + std::to_string(conn_id) + " " + type);
    return true;
  }
  bool AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* value) override {
    rows.push_back("  " + std::to_string(rowId) + "." + std::to_string(parmId) + " " + value);
    return true;
  }
  // The commit goes into the same list, so a test can see which rows came before it.
  bool CommitSyncEvents() override { return rows.push_back("commit"), true; }

 private:
  uint64_t last_row_ = 0;
};

class Listener : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Only the first callback, the one for errors, is set, so errors_ records nothing but error
    // messages.
    SyncOutput::AllocOutputObj(errors_.callback(), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, false);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    peer_ = ends[1];
    request_._cliSocket = SyncServerSocket::AllocSocket();
    request_._cliSocket->init(UniqueFd(ends[0]), Socket::SOCK_TCP, false);
    request_._handle = {'s', '0', '0', '1', '\0'};
    request_._connNum = 3;
    request_._verbosity = 0xFF;
    // The listener gets its request before it joins the hub, so no event can reach it without one.
    listener_.Serve(&request_);
    SyncOutput::AddListener(&listener_);
  }
  // The listener leaves the hub before the hub is freed, and the base class, which was set up
  // first, ends last.
  void TearDown() override {
    SyncOutput::RemoveListener(&listener_);
    if (peer_ >= 0) close(peer_);
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
    LibraryTest::TearDown();
  }
  // Shutting down the socket lets the loop drain what was written and then read end of file;
  // without it read would block. Nothing can be sent afterwards, so call this last.
  std::string Received() {
    request_._cliSocket->ShutdownBoth();
    std::string all;
    char chunk[4096];
    for (ssize_t n; (n = read(peer_, chunk, sizeof chunk)) > 0;) all.append(chunk, n);
    return all;
  }

  RowEngine engine_;
  // Takes the address of engine_, which is declared above it and so is built first and destroyed
  // last.
  ServerListener listener_{&engine_};
  SyncQueueItem request_;
  int peer_ = -1;
  admintool::test::MessageRecorder errors_;
};

TEST_F(Listener, WritesEachEventAsOneLineGroup) {
  SyncOutput::StartOfSync();
  SyncOutput::StartOfSync();  // once per request
  // CR LF inside the text is sent as a bare LF, because CR LF ends a parameter; the lone CR stays.
  SyncOutput::OutputMsg(DMT_MSG, 7, "one\r\ntwo\rthree\n");
  SyncOutput::OutputMsgWithFlags(DMT_ERROR, 8, 1, "the service's own");
  // Progress is sent in thousandths: 3 of 8 gives 375. A total of zero gives 0, and UINT32_MAX
  // gives 1000 whatever the total.
  SyncOutput::SetProgress(3, 0);
  SyncOutput::SetProgress(3, 8);
  SyncOutput::SetProgress(UINT32_MAX, 0);
  const std::string long_text(700, 'L');
  SyncOutput::SetProgressMsg(long_text.c_str());
  // The null argument is sent as an empty second parameter, so the count of parameters stays the
  // same.
  SyncOutput::TVConnect(nullptr, "tcpip");
  // UINT32_MAX goes out as -1.
  SyncOutput::UploadSent(1, 2, UINT32_MAX);
  SyncOutput::EndOfSync(-3);
  EXPECT_EQ(Received(),
            "SSs001MGs001one\ntwo\rthree\n\r\n7\r\nPIs0010\r\nPIs001375\r\n"
            "PIs0011000\r\nPTs001" +
                long_text +
                "\r\nMCs001tcpip\r\n\r\n"
                "USs0011\r\n2\r\n-1\r\nSDs001-3\r\n");
  EXPECT_TRUE(engine_.rows.empty());
}

TEST_F(Listener, WithAConnectionIdRecordsRowsAndCommitsThemBeforeTheEnd) {
  request_._connID = 42;
  engine_.connected = false;
  SyncOutput::StartOfSync();
  SyncOutput::OutputMsg(DMT_WARNING, 5, "kept until connected");
  engine_.connected = true;
  // The first event to find the database writes the two waiting rows before its own, which keeps
  // the ids in event order.
  SyncOutput::DownloadCommitted(4, 0);
  SyncOutput::EndOfSync(0);
  EXPECT_EQ(engine_.rows,
            (std::vector<std::string>{
                "1 42 DBSC_EVENTTYPE_SYNC_START", "2 42 DBSC_EVENTTYPE_WARNING_MSG",
                "  2.0 kept until connected", "  2.1 5", "3 42 DBSC_EVENTTYPE_DOWNLOAD_COMMITTED",
                "  3.0 4", "  3.1 0", "4 42 DBSC_EVENTTYPE_SYNC_DONE", "  4.0 0", "commit"}));
  // With a connection id the client is sent only the start and the end; the warning and the commit
  // of the download went to the rows.
  EXPECT_EQ(Received(), "SSs001SDs0010\r\n");
}

// A request that ends while the database is away leaves its rows waiting; the next request that
// finds the database records them under the id of the request they belong to.
TEST_F(Listener, WaitingRowsKeepTheConnectionIdOfTheirRequest) {
  request_._connID = 42;
  engine_.connected = false;
  SyncOutput::StartOfSync();
  SyncOutput::EndOfSync(1);

  SyncQueueItem next;
  next._cliSocket = request_._cliSocket;
  next._handle = {'s', '0', '0', '2', '\0'};
  next._connID = 7;
  next._verbosity = 0xFF;
  listener_.Serve(&next);
  engine_.connected = true;
  SyncOutput::StartOfSync();
  // No commit appears: the first request ended without a database and the second has not ended.
  EXPECT_EQ(engine_.rows, (std::vector<std::string>{"1 42 DBSC_EVENTTYPE_SYNC_START",
                                                    "2 42 DBSC_EVENTTYPE_SYNC_DONE", "  2.0 1",
                                                    "3 7 DBSC_EVENTTYPE_SYNC_START"}));
}

TEST_F(Listener, AFailedWriteIsReportedOnceAndEndsTheClientsEvents) {
  close(peer_);
  peer_ = -1;
  SyncOutput::StartOfSync();
  SyncOutput::OutputMsg(DMT_MSG, 7, "lost");
  SyncOutput::EndOfSync(0);
  // The 6 bytes are "SSs001", the start event, and 3 is _connNum. The message and the end that
  // follow add no further error.
  EXPECT_EQ(errors_.messages(),
            std::vector<std::string>{"6 bytes could not be written to server-mode connection 3."});
}

}  // namespace
}  // namespace admintool::sync
