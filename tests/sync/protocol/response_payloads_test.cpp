// The response payloads that the client reads field by field, and the bounds it holds them to.
#include "sync/protocol/responses/response_payloads.h"

#include <gtest/gtest.h>

#include "sync/protocol/protocol_peer.h"

namespace admintool::sync::test {
namespace {

using namespace std::string_literals;

// Feeds scripted bytes through a loopback peer, a connection and a response reader to one payload
// function, so the tests run that function behind real response framing.
class PayloadTest : public ProtocolTest {
 protected:
  // Reads the response `bytes` with `read`, and gives its result.
  template <typename Read>
  bool ReadOne(std::string bytes, Read read) {
    // The peer ends the stream after its reply, so a payload function that asks for more bytes
    // than the script holds meets an end instead of waiting.
    LoopbackPeer peer(PeerScript{.reply = std::move(bytes), .end_after_reply = true});
    PeerConnection connection(peer, owner_);
    TVResponseReader reader(connection.stream(), &owner_);
    TVResponseId id = TVRESP_NULL;
    // The header has to be consumed before the payload, and && keeps `read` from running when that
    // fails.
    return reader.ReadResponse(true) && reader.GetResponseId(&id) && read(reader, id);
  }

  Messages messages_;
};

TEST_F(PayloadTest, FieldsComeBackAsTheServerSentThem) {
  ServerInfo info;
  EXPECT_TRUE(ReadOne(
      Response(1, TVRESP_SERV_INFO2,
               Little<uint64_t>(3) + Little<uint64_t>(1) + "\x10\x02\x05"s + Little<uint16_t>(999) +
                   Little<uint32_t>(7)),
      [&](TVResponseReader& reader, TVResponseId) { return ReadServerInfo(reader, &info); }));
  EXPECT_EQ(info.supported_bits, 3u);
  EXPECT_EQ(info.required_bits, 1u);
  // The version bytes 0x10, 2 and 5 give 16 * 100 + 2 * 10 + 5 = 1625. The four bytes after the
  // build, which hold 7, are not compared.
  EXPECT_EQ(info.major * 100 + info.minor * 10 + info.patch, 1625);
  EXPECT_EQ(info.build, 999);

  ServerMessage message;
  EXPECT_TRUE(ReadOne(
      Response(2, TVRESP_ERROR, Little<int32_t>(-10) + "\x04\x00oops"s),
      [&](TVResponseReader& reader, TVResponseId) { return ReadServerMessage(reader, &message); }));
  EXPECT_EQ(message.code, -10);
  EXPECT_EQ(message.text, "oops");

  SubscriptionMismatch mismatch;
  // The three values come without a count, so the 2 and 1 passed by the caller decide the split: 5
  // and all ones go to the upload list, 9 to the check list. All ones reads back as an absent
  // value.
  EXPECT_TRUE(ReadOne(Response(3, TVRESP_SUB_MISMATCH,
                               Little<uint64_t>(5) + Little(~uint64_t{0}) + Little<uint64_t>(9)),
                      [&](TVResponseReader& reader, TVResponseId) {
                        return ReadSubscriptionMismatch(reader, true, 2, 1, &mismatch);
                      }));
  EXPECT_EQ(mismatch.upload, (std::vector<std::optional<uint64_t>>{5, std::nullopt}));
  EXPECT_EQ(mismatch.check, (std::vector<std::optional<uint64_t>>{9}));

  UploadResult upload;
  // The payload's own count, 2, has to agree with the 2 passed to ReadUploadResult. Generations
  // are signed, so -1 comes back as -1.
  EXPECT_TRUE(ReadOne(Response(4, TVRESP_UPLOAD,
                               "\x01"s + Little<uint32_t>(100) + Little<uint32_t>(200) +
                                   Little<uint16_t>(2) + Little<int32_t>(-1) + Little<int32_t>(8)),
                      [&](TVResponseReader& reader, TVResponseId) {
                        return ReadUploadResult(reader, 2, &upload);
                      }));
  EXPECT_EQ(upload.last_upload, (a_timestamp{100, 200}));
  EXPECT_EQ(upload.generations, (std::vector<int32_t>{-1, 8}));
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(PayloadTest, FieldsOutOfTheirBoundsAreRefused) {
  // Writes `length` in the field and then that many bytes, so the payload is complete and it is
  // the bound that makes the read fail.
  const auto auth2 = [](uint32_t length) {
    return Response(
        5, TVRESP_AUTH2,
        Little<uint16_t>(1) + Little<uint32_t>(0) + Little(length) + std::string(length, 'i'));
  };
  const auto reconnect = [](uint16_t length) {
    return Response(6, TVRESP_RECONNECT_ID, Little(length) + std::string(length, 'r'));
  };
  const auto upload = [](uint16_t count) {
    // The s suffix matters: it keeps the zero byte, where a plain "\x00" would turn into an empty
    // string and shift the fields after it.
    return Response(7, TVRESP_UPLOAD,
                    "\x00"s + std::string(8, '\0') + Little(count) + std::string(4 * count, '\0'));
  };
  AuthResult auth;
  std::vector<uint8_t> id;
  UploadResult result;
  const struct {
    const char* name;
    std::string bytes;
    std::function<bool(TVResponseReader&, TVResponseId)> read;
    bool accepted;
  } cases[] = {
      {"4096 bytes of login text", auth2(4096),
       [&](auto& reader, auto type) { return ReadAuthResult(reader, type, &auth); }, true},
      {"4097 bytes of login text", auth2(4097),
       [&](auto& reader, auto type) { return ReadAuthResult(reader, type, &auth); }, false},
      {"a 16-byte reconnect id", reconnect(16),
       [&](auto& reader, auto) { return ReadReconnectId(reader, &id); }, true},
      {"a 17-byte reconnect id", reconnect(17),
       [&](auto& reader, auto) { return ReadReconnectId(reader, &id); }, false},
      {"a generation per subscription", upload(3),
       [&](auto& reader, auto) { return ReadUploadResult(reader, 3, &result); }, true},
      {"a generation too few", upload(2),
       [&](auto& reader, auto) { return ReadUploadResult(reader, 3, &result); }, false},
      {"a generation too many", upload(4),
       [&](auto& reader, auto) { return ReadUploadResult(reader, 3, &result); }, false},
  };
  for (const auto& test : cases) {
    // Errors of a refused case would otherwise still be listed when the next case is compared.
    messages_.Clear();
    EXPECT_EQ(ReadOne(test.bytes, test.read), test.accepted) << test.name;
    EXPECT_EQ(messages_.errors(),
              test.accepted ? std::vector<uint32_t>{} : std::vector<uint32_t>{1015})
        << test.name;
  }
  // The 17-byte case runs after the 16-byte one on the same vector, so this also shows that a
  // refused id leaves the earlier one in place.
  EXPECT_EQ(id.size(), 16u);
}

}  // namespace
}  // namespace admintool::sync::test
