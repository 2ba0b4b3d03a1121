// The server connection: its option list, its refusals, kept connections and the connect hooks.
#include "sync/protocol/connection/server_connection.h"

#include <gtest/gtest.h>

#include <map>

#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync::test {
namespace {

// Plays the host of the connection: it answers from plain fields that a test sets beforehand and
// records the errors and statuses it is told of, in order.
class Owner final : public ConnectionOwner {
 public:
  const VerbosityInfo& GetVerbosity() const override { return verbosity; }
  void LogIOError() override {}
  void SetOutputFailed() override {}
  // The ceiling that TheTimeoutOptionSetsTheLivenessTimeout measures against.
  uint16_t GetLivenessTimeout() override { return 240; }
  bool ContinueRunning() override { return !stop; }
  std::optional<std::string> GetCertificate(std::string_view name) override {
    const auto found = certificates.find(std::string(name));
    return found != certificates.end() ? std::optional(found->second) : std::nullopt;
  }
  std::string GetRemoteId() override { return "rid-7"; }
  bool HidePasswords() const override { return hide_passwords; }
  void ReportStreamError(bool as_warning) override { stream_errors.push_back(as_warning); }
  void ReportStatus(int status) override { statuses.push_back(status); }
  void ResetUploadByteCount() override {}
  bool HookExists(const char* name) override { return hooks.contains(name); }
  HookRun CallHook(const char* name, std::vector<HookEntry>& entries) override {
    // Uses at(), so a hook has to be registered under this name; HookExists() is how the
    // connection can find out.
    return hooks.at(name)(entries);
  }

  VerbosityInfo verbosity;
  std::atomic<bool> stop = false;
  bool hide_passwords = true;
  std::map<std::string, std::string> certificates;
  std::map<std::string, std::function<HookRun(std::vector<HookEntry>&)>> hooks;
  std::vector<bool> stream_errors;
  std::vector<int> statuses;
};

// The options as "name=value;" in list order.
std::string Text(const OptionList* options) {
  std::string text;
  // Keeps a missing list apart from an empty one, which gives "".
  if (options == nullptr) return "(none)";
  for (const OptionListNode& node : *options) text += node.name() + "=" + node.value() + ";";
  return text;
}

class ConnectionTest : public ProtocolTest {
 protected:
  // The streams have to be initialised before a test builds options or connects.
  ConnectionTest() { EXPECT_TRUE(connection_.initStreams(nullptr)); }

  Owner owner_;
  Messages messages_;
  // Declared after owner_, which it refers to, so it is destroyed first.
  ServerConnection connection_{owner_};
};

TEST_F(ConnectionTest, TheAddressGainsTheClientsOptions) {
  // The address's own options come first and the added ones follow. The type is matched in any
  // letter case, buffer_size replaces the write buffer of 4096, no_compress leaves out the
  // compression option, http and https add the client id, and an address with its own _user_agent
  // gets no second one. A null address counts as one without options.
  const struct {
    const char* type;
    const char* address;
    bool no_compress;
    std::string options;
  } cases[] = {
      {"tcpip", "host=h;port=2439", false,
       "host=h;port=2439;_client_=1;_write_buffer_size=4096;_default_compression=zlib;"},
      {"TCPIP", "host=h;buffer_size=8192", true,
       "host=h;buffer_size=8192;_client_=1;_write_buffer_size=8192;"},
      {"http", "host=h", false,
       "host=h;_client_=1;_write_buffer_size=4096;_default_compression=zlib;_client_id_=rid-7;"
       "_user_agent=DBTVSync/16.0.0.428;"},
      {"https", "_user_agent=mine", true,
       "_user_agent=mine;_client_=1;_write_buffer_size=4096;_client_id_=rid-7;"},
      {"tcpip", nullptr, true, "_client_=1;_write_buffer_size=4096;"},
  };
  for (const auto& test : cases) {
    ASSERT_TRUE(connection_.createStreamOptList(test.type, test.address, test.no_compress))
        << test.type;
    EXPECT_EQ(Text(connection_.GetStreamOptions()), test.options);
    connection_.destroyStreamOpts();
  }
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(ConnectionTest, AStoredCertificateIsPassedByLocationAndSize) {
  owner_.certificates["ours"] = std::string(300, 'c');
  ASSERT_TRUE(connection_.createStreamOptList("tls", "trusted_certificate_name=ours", true));
  const std::string text = Text(connection_.GetStreamOptions());
  EXPECT_EQ(text.find("trusted_certificate_name"), std::string::npos);
  // The size is written in hexadecimal: 300 bytes are 0x12c. The name itself is gone from the
  // list, and the pointer and size take its place.
  EXPECT_NE(text.find(";_trusted_certs_size=12c;"), std::string::npos) << text;
  EXPECT_NE(text.find("_trusted_certs_ptr="), std::string::npos);
}

TEST_F(ConnectionTest, AddressesThatCannotBeUsedAreRefusedBeforeConnecting) {
  // The options _trusted_certs_ptr and _trusted_certs_size are ones the connection adds itself, so
  // an address may not bring them, in upper case either. No certificate is stored in this test,
  // yet "ours" beside a file gives 1442 and not 1443: the clash is found before the name is looked
  // up.
  const struct {
    const char* type;
    const char* address;
    std::vector<uint32_t> errors;
  } cases[] = {
      {nullptr, "host=h", {1085}},
      {"", "host=h", {1085}},
      {"carrier pigeon", "host=h", {1085}},
      {"tcpip", "host=(h", {1293, 1295}},
      {"tls", "_trusted_certs_ptr=7fff0000;_trusted_certs_size=100", {1143}},
      {"tls", "_TRUSTED_CERTS_SIZE=100", {1143}},
      {"tls", "trusted_certificate_name=ours;trusted_certificates=a.pem", {1442}},
      {"tls", "trusted_certificate_name=theirs", {1443}},
  };
  for (const auto& test : cases) {
    messages_.Clear();
    EXPECT_FALSE(connection_.tvConnect({.type = test.type, .address = test.address}))
        << test.address;
    EXPECT_EQ(messages_.errors(), test.errors) << test.address;
    // A refusal must not leave a half-built option list behind.
    EXPECT_EQ(connection_.GetStreamOptions(), nullptr);
  }
  EXPECT_TRUE(owner_.stream_errors.empty());  // nothing was tried
  EXPECT_TRUE(owner_.statuses.empty());
}

TEST_F(ConnectionTest, TheTimeoutOptionSetsTheLivenessTimeout) {
  // The requested value is kept as written, while the liveness timeout can only shorten the
  // owner's 240: 30 gives 30, 600 stays at 240, and 0 counts as no request.
  const struct {
    const char* address;
    uint16_t requested, liveness;
  } cases[] = {{"host=h", 0, 240},
               {"timeout=30", 30, 30},
               {"timeout=0", 0, 240},
               {"timeout=600", 600, 240},
               {"timeout=240", 240, 240}};
  for (const auto& test : cases) {
    ASSERT_TRUE(connection_.createStreamOptList("tcpip", test.address, true));
    connection_.readTimeoutConnectParm();
    EXPECT_EQ(connection_.GetRequestedTimeout(), test.requested) << test.address;
    EXPECT_EQ(connection_.GetLivenessTimeout(), test.liveness) << test.address;
    connection_.destroyStreamOpts();
  }
}

TEST_F(ConnectionTest, AKeptConnectionIsReusedOnlyForTheSameAddress) {
  // Before a kept connection is used again, the server must answer a NOOP.
  LoopbackPeer first(PeerScript{.answer_noops = true}), second("");
  const std::string address = first.options();
  ASSERT_TRUE(connection_.tvConnect(
      {.type = "tcpip", .address = address.c_str(), .no_stream_compress = true}));
  LivenessSyncStream* kept = connection_.GetStream();
  // Serves as a mark on the connection's state: it survives when the connection is reused and is
  // gone once a new one is opened.
  connection_.SetSentToSubsCmd();
  EXPECT_TRUE(connection_.tvConnect(
      {.type = "tcpip", .address = address.c_str(), .no_stream_compress = true}));
  EXPECT_EQ(connection_.GetStream(), kept);
  EXPECT_TRUE(connection_.SentToSubsCmd());
  EXPECT_EQ(messages_.log_numbers(), (std::vector<uint32_t>{1321, 1322}));

  // After ABORT or GOODBYE the kept stream only reads, so it is closed and a new one opened.
  kept->SetReadOnly();
  ASSERT_TRUE(connection_.tvConnect(
      {.type = "tcpip", .address = address.c_str(), .no_stream_compress = true}));
  // `kept` may no longer point to a live stream here, so the check goes through GetStream().
  EXPECT_FALSE(connection_.GetStream()->IsReadOnly());
  EXPECT_EQ(messages_.log_numbers(), (std::vector<uint32_t>{1321, 1322, 1321, 1324}));

  const std::string other = second.options();
  ASSERT_TRUE(connection_.tvConnect(
      {.type = "tcpip", .address = other.c_str(), .no_stream_compress = true}));
  EXPECT_FALSE(connection_.SentToSubsCmd());  // a new connection starts over
  EXPECT_EQ(messages_.log_numbers().back(), 1323u);
  connection_.tvDisconnect();
  EXPECT_FALSE(connection_.IsConnected());
  // Three pairs for four calls of tvConnect(): the reused connection adds neither a status nor a
  // message, while the first, the one after SetReadOnly() and the one to the other peer add a pair
  // each.
  EXPECT_EQ(owner_.statuses, (std::vector<int>{104, 105, 104, 105, 104, 105}));
  EXPECT_EQ(messages_.messages(), (std::vector<uint32_t>{1020, 1036, 1020, 1036, 1020, 1036}));
}

TEST_F(ConnectionTest, TheConnectFailedHookCanRetryElsewhere) {
  LoopbackPeer peer("");
  const std::string good = peer.options();
  int calls = 0;
  // Runs after a failed attempt and steers the next through the entries it edits. Call 1 gives the
  // dead address again and call 2 the good one, so the third attempt connects.
  owner_.hooks[kConnectFailedHook] = [&](std::vector<HookEntry>& entries) {
    ++calls;
    std::map<std::string, std::string> seen;
    for (const HookEntry& entry : entries) seen[entry.name] = entry.value;
    // Holds on the second call too, although the first one set "true": the wish to retry lasts for
    // one attempt, while "user data" is carried from call to call.
    EXPECT_EQ(seen.at("retry"), "FALSE");
    EXPECT_EQ(seen.at("allow remote behind"), "TRUE");
    EXPECT_EQ(seen.at("user data"), calls == 1 ? "" : "tried once");
    for (HookEntry& entry : entries) {
      if (entry.name == "connection address")
        entry.value = calls == 1 ? "host=127.0.0.1;port=1" : good;
      // Lower case is accepted here, although the entry arrives as "FALSE" in capitals.
      if (entry.name == "retry") entry.value = "true";
      if (entry.name == "user data") entry.value = "tried once";
      if (entry.name == "allow remote ahead") entry.value = "TRUE";
    }
    return HookRun::kRan;
  };
  EXPECT_TRUE(connection_.tvConnect({.type = "tcpip",
                                     .address = "host=127.0.0.1;port=1",
                                     .retry_remote_behind = true,
                                     .no_stream_compress = true}));
  EXPECT_EQ(calls, 2);
  // The parameters did not ask for this; it comes from the hook's "allow remote ahead" entry.
  EXPECT_TRUE(connection_.RetryRemoteAhead());
  connection_.tvDisconnect();
  EXPECT_EQ(messages_.warnings(), (std::vector<uint32_t>{1400, 1400}));
  // With a hook that asks for a retry, both failures are reported as warnings, and no error
  // remains once an attempt succeeds.
  EXPECT_EQ(owner_.stream_errors, (std::vector<bool>{true, true}));
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(ConnectionTest, WithoutAHookAFailedConnectIsReportedOnce) {
  EXPECT_FALSE(connection_.tvConnect(
      {.type = "tcpip", .address = "host=127.0.0.1;port=1", .no_stream_compress = true}));
  // No hook can ask for another attempt, so the failure is reported as an error: false where the
  // hook test has true.
  EXPECT_EQ(owner_.stream_errors, std::vector<bool>{false});
  EXPECT_EQ(messages_.errors(), std::vector<uint32_t>{1142});
  EXPECT_FALSE(connection_.IsConnected());
}

TEST_F(ConnectionTest, PasswordsInTheAddressAreMaskedAndUnusedOptionsDropTheConnection) {
  LoopbackPeer peer("");
  // A tcpip stream uses neither http_password nor colour. Such leftovers drop the connection, with
  // 1143 expected for both.
  const std::string address = peer.options() + ";http_password=hunter2;colour=blue";
  EXPECT_FALSE(connection_.tvConnect(
      {.type = "tcpip", .address = address.c_str(), .no_stream_compress = true}));
  EXPECT_EQ(messages_.errors(), (std::vector<uint32_t>{1143, 1143}));
  EXPECT_FALSE(connection_.IsConnected());
  // Looks through the text of all collected messages, so the password must not show in any of
  // them, while an ordinary value such as blue stays readable.
  const std::string text = messages_.text();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("http_password=*******"), std::string::npos) << text;
  EXPECT_NE(text.find("colour=blue"), std::string::npos) << text;
}

TEST_F(ConnectionTest, AStopOfTheHostEndsAWaitForTheServer) {
  LoopbackPeer silent("");
  const std::string address = silent.options();
  ASSERT_TRUE(connection_.tvConnect(
      {.type = "tcpip", .address = address.c_str(), .no_stream_compress = true}));
  // Set after tvConnect(), so that it ends the wait for a response and not the connect. The peer
  // sends nothing, and without the stop the read would have to wait for the liveness timeout.
  owner_.stop = true;  // the next blocking callback gives up
  TVResponseReader reader(connection_.GetStream(), &owner_);
  EXPECT_FALSE(reader.ReadResponse(true));
  connection_.tvDisconnect();
}

}  // namespace
}  // namespace admintool::sync::test
