// A download read as the server's response arrives: across chunks and the NOOP answers between
// them, and cut off by a lost connection.
#include <gtest/gtest.h>

#include "model_rows.h"
#include "sync/download/sync_streams.h"
#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/responses/response_source.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync::test {
namespace {

// Packs a model download into protocol chunks, lets a loopback peer send them and reads the rows
// back through the same stream class that a download uses. Connect builds the peer, the connection
// and the reader in that order, and each test then puts a ResponseSource and a stream on top.
constexpr uint16_t kHandle = 12;
constexpr size_t kChunkPayload = 65'000;

// The response that carries `body`, in chunks, with a NOOP answer after the first.
std::string DownloadResponse(const std::vector<uint8_t>& body) {
  const std::string_view bytes = AsText(body);
  std::string response;
  uint32_t index = 0;
  // A body of 130,001 bytes makes three chunks: two full ones and one of a single byte. A body
  // that fits in one chunk gets both flags. The first chunk carries the response type where later
  // ones carry their index.
  for (size_t at = 0; at < bytes.size(); at += kChunkPayload, ++index) {
    const bool last = at + kChunkPayload >= bytes.size();
    const uint8_t flags = (index == 0 ? kChunkFirst : 0) | (last ? kChunkLast : 0);
    response += Chunk(kHandle, flags, index == 0 ? uint32_t{TVRESP_ROWPACK_DOWNLOAD} : index,
                      bytes.substr(at, kChunkPayload));
    if (index == 0) response += Response(65'530, TVRESP_OK);
  }
  return response;
}

class ResponseStreamTest : public ProtocolTest {
 protected:
  void Connect(std::string script) {
    // The peer hangs up after the script, so a shortened script acts as a lost connection.
    peer_.emplace(PeerScript{.reply = std::move(script), .end_after_reply = true});
    connection_.emplace(*peer_, owner_);
    reader_.emplace(connection_->stream(), &owner_);
    ASSERT_TRUE(reader_->ReadResponse(true));
  }

  std::optional<LoopbackPeer> peer_;
  std::optional<PeerConnection> connection_;
  std::optional<TVResponseReader> reader_;
};

TEST_F(ResponseStreamTest, RowsArriveWholeAcrossChunks) {
  const std::vector<ModelRow> rows = ModelRows(250, 21);
  Connect(DownloadResponse(ModelDownload(rows)));
  ResponseSource source(*reader_);
  DirectReadSyncStream strm(&source);
  ASSERT_EQ(strm.Init(), 0);
  EXPECT_TRUE(ReadModelDownload(strm, rows));
  EXPECT_TRUE(strm.no_more_data());
}

TEST_F(ResponseStreamTest, ALostConnectionFailsTheStream) {
  const std::vector<ModelRow> rows = ModelRows(250, 22);
  const std::string response = DownloadResponse(ModelDownload(rows));
  Connect(response.substr(0, response.size() * 2 / 3));
  ResponseSource source(*reader_);
  DirectReadSyncStream strm(&source);
  // The loss may already show while Init fills the buffer or only later among the rows; both are
  // accepted, but the stream must report the error either way.
  if (strm.Init() == 0) {
    EXPECT_FALSE(ReadModelDownload(strm, rows));
  }
  EXPECT_TRUE(strm.is_error());
}

}  // namespace
}  // namespace admintool::sync::test
