// A download response cut by a lost connection inside a chunk header, inside a chunk's payload and
// on a chunk boundary: the run keeps what arrived in its restartable file, and a new run with new
// objects resumes the response where the file says and receives only the bytes that are missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "application_fixture.h"
#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/responses/response_source.h"

namespace admintool::sync::test {
namespace {

// Cuts one download response at three places and checks that two runs together apply it whole.
// MakeResponse builds the wire bytes and notes where the chunks start; the first run gets a prefix
// of them over a loopback connection. The second run reads its resume point from the saved state,
// and Resumption turns that point into the server's answer. The order matters: the saved state has
// to be prepared before the reader is restarted, because chunk number and byte count come from it.
// The database rows are put back after each cut so that the rounds stay independent.
constexpr uint16_t kHandle = 12;
constexpr size_t kPayload = 2'000;

struct ChunkedResponse {
  std::string bytes;           // the whole response on the wire
  std::vector<size_t> starts;  // where each chunk begins
  std::vector<std::string> payloads;
};

ChunkedResponse MakeResponse(std::string_view payload) {
  ChunkedResponse response;
  uint32_t index = 0;
  for (size_t at = 0; at < payload.size(); at += kPayload, ++index) {
    // The comparison includes equality, so a payload of 4,000 bytes gives two chunks, the one at
    // 2,000 flagged last, and no empty third one. A payload that fits one chunk gets both flags.
    const bool last = at + kPayload >= payload.size();
    const uint8_t flags = (index == 0 ? kChunkFirst : 0) | (last ? kChunkLast : 0);
    response.starts.push_back(response.bytes.size());
    response.payloads.emplace_back(payload.substr(at, kPayload));
    // The first chunk carries the response type in the field where later chunks carry their index,
    // so the second chunk is number 1.
    response.bytes += Chunk(kHandle, flags, index == 0 ? uint32_t{TVRESP_ROWPACK_DOWNLOAD} : index,
                            response.payloads.back());
  }
  return response;
}

// What the server sends to go on: the chunk of the resume point holding only what had not
// arrived of it (nothing when all of it had), then the later chunks.
std::string Resumption(const ChunkedResponse& response, uint32_t chunk, uint16_t received,
                       size_t* payload_sent) {
  const std::string& payload = response.payloads.at(chunk);
  // The received count includes a part of the chunk header, and that part differs between the
  // first chunk and later ones. It has to come off before the count says anything about the
  // payload.
  const uint16_t counted = chunk == 0 ? kFirstChunkCounted : kLaterChunkCounted;
  size_t skip = payload.size();
  // With 1,234 payload bytes in, received is counted + 1,234, so skip is 1,234 and 766 of 2,000
  // bytes go out. A count that ends within the header skips nothing. A whole chunk leaves skip at
  // the payload size, and the chunk is sent empty.
  if (received != kWholeChunkReceived) skip = received > counted ? received - counted : 0;
  const bool last = chunk + 1 == response.payloads.size();
  const uint8_t flags = (chunk == 0 ? kChunkFirst : 0) | (last ? kChunkLast : 0);
  std::string bytes = Chunk(kHandle, flags, chunk == 0 ? uint32_t{TVRESP_ROWPACK_DOWNLOAD} : chunk,
                            payload.substr(skip));
  *payload_sent = payload.size() - skip;
  // Later chunks go out exactly as in the first response, headers included; the last one has no
  // following start, so it runs to the end of the string.
  for (size_t i = chunk + 1; i < response.payloads.size(); ++i) {
    bytes +=
        response.bytes.substr(response.starts[i], i + 1 < response.starts.size()
                                                      ? response.starts[i + 1] - response.starts[i]
                                                      : std::string::npos);
    *payload_sent += response.payloads[i].size();
  }
  return bytes;
}

class ResumedDownloadTest : public ApplicationTest {
 protected:
  TestOwner protocol_;
};

TEST_F(ResumedDownloadTest, ACutInAHeaderAPayloadOrOnABoundaryResumesWithTheMissingBytesOnly) {
  body.DeleteAll().Parent(2, "two").Parent(3, "three").End();
  // The children alternate between parents 2 and 3, and their memos are 710 to 729 bytes long.
  // That makes 20 rows and 14,390 bytes, the total checked at the end.
  for (int32_t id = 10; id < 30; ++id)
    body.Child(id, 2 + id % 2, std::string(700 + id, 'a' + id % 26));
  body.End();
  // These 20 bytes precede the row data and start with the next last-download date. They lie in
  // the first chunk, which arrives in full for each of the cuts.
  std::string leading(20, '\0');
  StoreLittle(leading.data(), jday(3, 4, 2031));
  const std::string payload = leading + std::string(AsText(body.bytes()));
  const ChunkedResponse response = MakeResponse(payload);
  // The cuts fall in or before chunk 4, so six chunks guarantee at least one whole chunk after the
  // interrupted one.
  ASSERT_GE(response.starts.size(), 6u);
  // The payload cut adds 2 because the counted header part does not include the first two bytes of
  // the chunk.
  const struct {
    const char* name;
    size_t cut;
  } cuts[] = {
      {"inside a header", response.starts[4] + 4},
      {"inside a payload", response.starts[4] + 2 + kLaterChunkCounted + 1'234},
      {"on a chunk boundary", response.starts[4]},
  };
  for (const auto& [name, cut] : cuts) {
    SCOPED_TRACE(name);
    Load(true);
    uint64_t saved = 0;
    std::string kept;
    {
      LoopbackPeer peer(
          PeerScript{.reply = response.bytes.substr(0, cut), .end_after_reply = true});
      PeerConnection connection(peer, protocol_);
      TVResponseReader reader(connection.stream(), &protocol_);
      ASSERT_TRUE(reader.ReadResponse(true));
      DownloadHeader header;
      ASSERT_TRUE(ReadDownloadHeader(reader, &header));
      // The date goes into the state by hand before the rows are applied; the second run must find
      // it again in what was saved.
      owner->state._dnld_file.next_last_dnld_time = header.next_last_download;
      owner->reader = &reader;
      ResponseSource source(reader);
      DownloadApplication application(*owner);
      std::unique_ptr<RPInputSyncStream> strm = application.allocSyncStrm(&source, 0);
      ASSERT_EQ(Apply(*strm), 1) << Errors();
      ASSERT_TRUE(info->GetRestartableDnldState("u1", kept));
      saved = std::filesystem::file_size(kept);
    }
    // The body begins with a delete of all rows, so the old parent is still there only if the
    // first run left nothing committed.
    EXPECT_EQ(Rows("parent"), "1:kept");

    // A new run: new definitions, engine, connection and reader.
    Load(true);
    DownloadFiles files(*owner);
    TableSortDummy fileOrder(1, info->GetArticleCnt());
    ASSERT_TRUE(info->FillTableSorter(&fileOrder, owner->subscriptions[0], 0));
    ASSERT_EQ(files.prepareContinueDownload(fileOrder), 1) << Errors();
    EXPECT_EQ(owner->state._dnld_file.next_last_dnld_time.date, jday(3, 4, 2031));
    const PendingResponse resume = owner->state._reconnectResp.at(0);
    const uint64_t body_saved = owner->state._restart_download_size;
    // The file is larger than the restart size, which covers the body alone. That is why the sum
    // further down compares with the body and leaves out the 20 leading bytes.
    EXPECT_LT(body_saved, saved);
    size_t payload_sent = 0;
    LoopbackPeer peer(PeerScript{
        .reply = Resumption(response, resume.next_chunk, resume.bytes_received, &payload_sent),
        .end_after_reply = true});
    PeerConnection connection(peer, protocol_);
    TVResponseReader reader(connection.stream(), &protocol_);
    // The reader is told the handle, type, chunk and byte count before it reads, since the answer
    // begins in the middle of a response it has not seen.
    ASSERT_TRUE(reader.RestartResponse(kHandle, TVRESP_ROWPACK_DOWNLOAD, resume.next_chunk,
                                       resume.bytes_received));
    owner->state._continue_download = true;
    owner->SetOrder(fileOrder);
    ResponseSource source(reader);
    DownloadApplication application(*owner);
    std::unique_ptr<RPInputSyncStream> strm = application.allocSyncStrm(&source, 0);
    ASSERT_EQ(Apply(*strm), kDownloadCommitted) << Errors();
    // Nothing came twice and nothing was left out.
    EXPECT_EQ(body_saved + payload_sent, body.bytes().size());
    EXPECT_EQ(Rows("parent"), "2:two,3:three");
    EXPECT_EQ(sql.Value("SELECT STRING(COUNT(*), ':', SUM(LENGTH(memo))) FROM DBA.child"),
              "20:14390");
    files.removeRestartableDnldState();
    EXPECT_FALSE(std::filesystem::exists(kept));
    // The next cut expects the old parent and child again. Children go first and come back last
    // because they refer to a parent.
    sql.Run("DELETE FROM DBA.child");
    sql.Run("DELETE FROM DBA.parent");
    sql.Run("INSERT INTO DBA.parent VALUES (1, 'kept')");
    sql.Run("INSERT INTO DBA.child VALUES (100, 1, 'old memo')");
    sql.Run("COMMIT");
  }
}

}  // namespace
}  // namespace admintool::sync::test
