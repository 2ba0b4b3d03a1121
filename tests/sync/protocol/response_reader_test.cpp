// The response reader against a loopback peer that sends scripted chunks.
#include "sync/protocol/wire/response_reader.h"

#include <gtest/gtest.h>

#include "sync/protocol/protocol_peer.h"

namespace admintool::sync::test {
namespace {

using namespace std::string_literals;

constexpr uint8_t kFirst = kChunkFirst;
constexpr uint8_t kLast = kChunkLast;
// A response that fits in one chunk is its first and its last at once, so it carries both flags.
constexpr uint8_t kWhole = kChunkFirst | kChunkLast;

// A connection to a peer that has sent `script`, and a reader on it.
class ReaderTest : public ProtocolTest {
 protected:
  // May be called again within a test. The old objects go in reverse order of their making,
  // because the reader works on the connection's stream and the connection on the peer.
  void Connect(std::string script) {
    reader_.reset();
    connection_.reset();
    peer_.reset();
    peer_.emplace(PeerScript{.reply = std::move(script), .end_after_reply = true});
    connection_.emplace(*peer_, owner_);
    reader_.emplace(connection_->stream(), &owner_);
  }

  // Asks for `size` bytes and returns those that came. A shorter result means that the response
  // ended or that the stream failed, and `error` tells the two apart.
  std::string ReadAll(size_t size, bool* error = nullptr) {
    std::string bytes(size, '\0');
    bytes.resize(reader_->ReadData(bytes.data(), size, error));
    return bytes;
  }

  uint16_t Handle() const {
    uint16_t handle = 0;
    reader_->GetCmdHdl(&handle);
    return handle;
  }
  TVResponseId Id() const {
    TVResponseId id = TVRESP_NULL;
    reader_->GetResponseId(&id);
    return id;
  }

  Messages messages_;
  // Declared in order of dependence, so that destruction takes the reader first, then the
  // connection, then the peer, as Connect() does.
  std::optional<LoopbackPeer> peer_;
  std::optional<PeerConnection> connection_;
  std::optional<TVResponseReader> reader_;
};

// Bytes that differ from those 256 places later, so a piece lost or read twice shows up. Without i
// / 251 the pattern would repeat every 256 bytes; with it, byte 0 is 0 and byte 256 is 1.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST_F(ReaderTest, AResponseAcrossChunksReadsBackWholeAndKeepsItsResumePoint) {
  // The chunk length is a 16-bit field that counts the header too: 5 header bytes and 65530 of
  // payload make 65535, the most it can hold. The other 4470 bytes need a second chunk.
  const std::string body = Pattern(70000);
  Connect(Chunk(9, kFirst, TVRESP_ROWPACK_DOWNLOAD, body.substr(0, 65530)) +
          Chunk(9, kLast, 1, body.substr(65530)));
  ASSERT_TRUE(reader_->ReadResponse(true));
  EXPECT_EQ(Handle(), 9);
  EXPECT_EQ(Id(), TVRESP_ROWPACK_DOWNLOAD);
  // The resume point counts header bytes as received: handle, flags and response id make 2 + 1 +
  // 2.
  EXPECT_EQ(reader_->GetRestartBytesRead(), 5);

  EXPECT_EQ(ReadAll(65530), body.substr(0, 65530));
  EXPECT_EQ(reader_->GetRestartBytesRead(), kWholeChunkReceived);
  // Finishing a chunk does not open the next one; the index moves on with the first byte read from
  // it.
  EXPECT_EQ(reader_->GetRestartChunkIndex(), 0u);
  EXPECT_EQ(ReadAll(1), body.substr(65530, 1));
  EXPECT_EQ(reader_->GetRestartChunkIndex(), 1u);
  EXPECT_EQ(reader_->GetRestartBytesRead(), 8);  // the 7 header bytes and one byte
  // A continuation header has a chunk index where the first one has the id, so the reader has to
  // remember the id.
  EXPECT_EQ(Id(), TVRESP_ROWPACK_DOWNLOAD);

  // Starts as true to show that the read clears it. 4469 bytes are left of the 5000 asked for, and
  // running into the end of a response is no error.
  bool error = true;
  EXPECT_EQ(ReadAll(5000, &error), body.substr(65531));  // the response ends first
  EXPECT_FALSE(error);
  EXPECT_EQ(reader_->GetRestartBytesRead(), kWholeChunkReceived);
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(ReaderTest, AnswersToNoopCommandsArePassedOver) {
  const std::string noop = Response(65521, TVRESP_OK);
  // The cut falls inside the two-byte string length: its low byte 2 ends the first chunk and its
  // high byte 0 starts the next, with a whole NOOP answer in between.
  Connect(noop + Chunk(3, kFirst, TVRESP_ERROR, "\x01\x00\x00\x00\x02"s) + noop +
          Chunk(3, kLast, 1, "\x00hi"s) + Response(65522, TVRESP_OK, "xyz") +
          Response(4, TVRESP_OK));
  ASSERT_TRUE(reader_->ReadResponse(true));
  EXPECT_EQ(Handle(), 3);
  int32_t code = 0;
  uint16_t length = 0;
  char text[2];
  ASSERT_TRUE(reader_->ReadInt32(&code) && reader_->ReadSmallStrLen(&length));
  ASSERT_TRUE(reader_->ReadSmallStr(text, length));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(std::string(text, 2), "hi");

  ASSERT_TRUE(reader_->ReadResponse(false));  // not skipping: the NOOP answer shows
  EXPECT_EQ(Handle(), 65522);
  ASSERT_TRUE(reader_->ReadResponse(true));  // its payload was never read, and is skipped
  EXPECT_EQ(Handle(), 4);
  EXPECT_EQ(Id(), TVRESP_OK);
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(ReaderTest, WhatAHandlerLeavesUnreadIsSkippedToTheLastChunk) {
  Connect(Chunk(5, kFirst, TVRESP_UPLOAD, "abcdef") + Chunk(5, 0, 1, "ghij") +
          Chunk(5, kLast, 2, "kl") + Response(6, TVRESP_TIMEOUT, "\x1E\x00"s));
  ASSERT_TRUE(reader_->ReadResponse(true));
  // Ten bytes stay unread, "cdef", "ghij" and "kl", and the next ReadResponse() must pass them all
  // to find the header of response 6.
  EXPECT_EQ(ReadAll(2), "ab");
  ASSERT_TRUE(reader_->ReadResponse(true));
  EXPECT_EQ(Handle(), 6);
  uint16_t timeout = 0;
  ASSERT_TRUE(reader_->ReadUint16(&timeout));
  EXPECT_EQ(timeout, 30);
  EXPECT_TRUE(reader_->ReadPastResponse());
}

TEST_F(ReaderTest, BrokenFramingFailsWithItsMessage) {
  const struct {
    const char* name;
    std::string script;
    uint32_t message;
  } cases[] = {
      {"index 3 after 1",
       Chunk(5, kFirst, TVRESP_OK, "ab") + Chunk(5, 0, 1, "cd") + Chunk(5, kLast, 3, "ef"), 1311},
      {"another handle", Chunk(5, kFirst, TVRESP_OK, "ab") + Chunk(6, kLast, 1, "cd"), 1310},
      {"a new response", Chunk(5, kFirst, TVRESP_OK, "ab") + Response(6, TVRESP_OK, "cd"), 1313},
      {"a continuation first", Chunk(5, kLast, 1, "abcdef"), 1312},
      {"a continuation after the last", Response(5, TVRESP_OK, "abcdef") + Chunk(5, kLast, 1, "cd"),
       1312},
      {"a length below the header", "\x04\x00\x05\x00\x03\x02\x00"s, 1015},
      {"a field past the end", Response(5, TVRESP_OK, "abc"), 1015},
  };
  // The three fields take six bytes, the length of "abcdef", so faults in a later response appear
  // at the last ReadResponse(). Faults inside a response stop an earlier step: with "abc" the
  // first field takes "ab" and the second finds one byte.
  for (const auto& test : cases) {
    Connect(test.script);
    messages_.Clear();
    uint16_t field = 0;
    const bool read = reader_->ReadResponse(true) && reader_->ReadUint16(&field) &&
                      reader_->ReadUint16(&field) && reader_->ReadUint16(&field) &&
                      reader_->ReadResponse(true);
    EXPECT_FALSE(read) << test.name;
    EXPECT_EQ(messages_.errors(), std::vector<uint32_t>{test.message}) << test.name;
  }
}

TEST_F(ReaderTest, AStreamThatEndsReportsTheShortReadOnce) {
  // Ten bytes are the two of the length, five of header and three of payload, while the length
  // still promises all six payload bytes.
  Connect(Chunk(5, kWhole, TVRESP_OK, "abcdef").substr(0, 10));
  ASSERT_TRUE(reader_->ReadResponse(true));
  bool error = false;
  EXPECT_EQ(ReadAll(6, &error), "abc");
  EXPECT_TRUE(error);
  EXPECT_GE(owner_.io_errors, 1);
  // The owner may be told of the failure more than once, but the message must appear a single
  // time.
  EXPECT_EQ(messages_.errors(), std::vector<uint32_t>{1161});
}

TEST_F(ReaderTest, AResumedChunkGoesOnFromTheCountItWasGiven) {
  // The chunk with index 2 had 40 of its bytes, its 7 header bytes included, before the cut; the
  // peer sends the rest as a chunk of the same index.
  Connect(Response(65520, TVRESP_OK) + Chunk(12, 0, 2, "0123456789") + Chunk(12, kLast, 3, "abc"));
  ASSERT_TRUE(reader_->RestartResponse(12, TVRESP_ROWPACK_DOWNLOAD, 2, 40));
  EXPECT_EQ(Id(), TVRESP_ROWPACK_DOWNLOAD);
  EXPECT_EQ(ReadAll(4), "0123");
  // 40 + 4 = 44: the header of the chunk that resumes is not counted again, because the 40 already
  // include one.
  EXPECT_EQ(reader_->GetRestartBytesRead(), 44);
  EXPECT_EQ(ReadAll(6), "456789");
  EXPECT_EQ(reader_->GetRestartBytesRead(), kWholeChunkReceived);
  EXPECT_EQ(ReadAll(3), "abc");
  EXPECT_EQ(reader_->GetRestartChunkIndex(), 3u);

  // First a wrong index with the right handle, then the right index with a wrong handle; the peer
  // sends index 3 under handle 12 both times.
  for (const auto& [index, handle] : {std::pair{2u, uint16_t{12}}, {3u, uint16_t{11}}}) {
    Connect(Chunk(12, kLast, 3, "abc"));
    messages_.Clear();
    EXPECT_FALSE(reader_->RestartResponse(handle, TVRESP_ROWPACK_DOWNLOAD, index, 7));
    EXPECT_EQ(messages_.errors(), std::vector<uint32_t>{1314});
  }
}

TEST_F(ReaderTest, NumbersAndStringsAcrossChunkBoundaries) {
  const std::string payload =
      "\x01\x02\x03\x04\x05\x06\x07\x08\xFF\xFE"
      "\x05\x00\x00\x00hello"s;
  std::string script = Chunk(8, kFirst, TVRESP_SERV_INFO2, payload.substr(0, 3));
  // After three bytes the other 16 go out two at a time, in chunks 1 to 8. The boundaries fall at
  // odd offsets, so the number at offset 8, the length at 10 and the text at 14 are all split.
  for (uint32_t at = 3, index = 1; at < payload.size(); at += 2, ++index) {
    script += Chunk(8, at + 2 >= payload.size() ? kLast : 0, index, payload.substr(at, 2));
  }
  Connect(script);
  ASSERT_TRUE(reader_->ReadResponse(true));
  uint64_t bits = 0;
  uint16_t build = 0;
  uint32_t length = 0;
  char text[5];
  ASSERT_TRUE(reader_->ReadUint64(&bits) && reader_->ReadUint16(&build));
  ASSERT_TRUE(reader_->ReadStringLen(&length));
  // The refusal must not use up any of the string, since the two reads below still expect all five
  // bytes.
  EXPECT_FALSE(reader_->ReadStringPiece(text, 6));  // more than the string holds
  ASSERT_TRUE(reader_->ReadStringPiece(text, 2) && reader_->ReadStringPiece(text + 2, 3));
  EXPECT_EQ(bits, 0x0807060504030201u);
  EXPECT_EQ(build, 0xFEFF);
  EXPECT_EQ(std::string(text, length), "hello");
}

}  // namespace
}  // namespace admintool::sync::test
