// The download streams: rows across refills, the four sources, cut downloads, the pre-read and
// the restartable file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "download_fixture.h"
#include "model_rows.h"
#include "support/faults.h"
#include "sync/download/sync_streams.h"

namespace admintool::sync::test {
namespace {

// Runs downloads with known rows through the direct, buffered, file-based and restarted streams
// and compares what they decode. Make puts any of the four over the same bytes, whole or cut, so
// that one check serves them all. A stream must return 0 from Init() before it is read, and a cut
// must show as an error or as an incomplete stream. Other tests look at single reads, the copy
// file, the pre-read with its progress calls, and the restartable file. The last ones inject a
// failed allocation and a failed write.
class StreamTest : public DownloadTest {
 protected:
  // Each of the four streams over `bytes`; `cut` (below the size) ends the source there, as a
  // failed connection or a short file does.
  std::unique_ptr<RPInputSyncStream> Make(int kind, const std::vector<uint8_t>& bytes,
                                          std::optional<size_t> cut = {}) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut.value_or(bytes.size()));
    switch (kind) {
      case 0:
        source_.emplace(bytes, cut);
        return std::make_unique<DirectReadSyncStream>(&*source_);
      case 1:
        source_.emplace(bytes, cut);
        return std::make_unique<BufferedSyncStream>(&*source_, engine_, nullptr, 4000);
      case 2:
        return std::make_unique<FileBasedSyncStream>(File("download", part));
      default: {
        // The first third from the file, the rest from the response.
        const size_t in_file = bytes.size() / 3;
        const std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + in_file);
        const std::vector<uint8_t> rest(bytes.begin() + in_file, bytes.end());
        std::optional<size_t> rest_cut;
        // The cut counts from the start of the download, but the source holds only the rest. With
        // 9,000 bytes, 3,000 of them in the file, a cut at 5,000 becomes 2,000, and a cut at 1,000
        // becomes 0.
        if (cut) rest_cut = *cut > in_file ? *cut - in_file : 0;
        // A cut inside the file's share also shortens the file, while the stream is still told the
        // full kept size. This is the case of a file shorter than its recorded length.
        const int file = File("restart", cut && *cut < in_file ? part : kept);
        source_.emplace(rest, rest_cut);
        return std::make_unique<RestartedSyncStream>(&*source_, engine_, nullptr, 4000, file,
                                                     kept.size());
      }
    }
  }

  // The streams keep a pointer to this source and Make replaces its content, so a stream from an
  // earlier call must not be read after the next one.
  std::optional<MemorySource> source_;
};

constexpr const char* kKinds[] = {"direct", "buffered", "file", "restarted"};

TEST_F(StreamTest, RowsAcrossRefillsDecodeWholeWithTheirKeys) {
  const std::vector<ModelRow> rows = ModelRows(400);
  const std::vector<uint8_t> bytes = ModelDownload(rows);
  // More than three raw buffers of data ensure that rows and keys cross several refills.
  ASSERT_GT(bytes.size(), 3 * RPInputSyncStream::kRawBuffLen);
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kKinds[kind]);
    auto strm = Make(kind, bytes);
    ASSERT_EQ(strm->Init(), 0);
    EXPECT_TRUE(ReadModelDownload(*strm, rows));
    EXPECT_TRUE(strm->no_more_data());
    EXPECT_FALSE(strm->incomplete_stream());
  }
  EXPECT_EQ(errors_.text(), "");
}

// Wherever the download is cut, reading it fails; no row is taken as complete that was not sent.
TEST_F(StreamTest, CutDownloadNeverReadsAsComplete) {
  const std::vector<ModelRow> rows = ModelRows(150, 3);
  const std::vector<uint8_t> bytes = ModelDownload(rows);
  std::vector<size_t> cuts = {1,
                              2,
                              bytes.size() - 1,
                              bytes.size() - 2,
                              RPInputSyncStream::kRawBuffLen,
                              RPInputSyncStream::kRawBuffLen + 1};
  // The step is odd, so the cuts alternate between odd and even, and the flag passed to
  // ReadModelDownload below takes both values.
  for (size_t cut = 3; cut < bytes.size(); cut += 4999) cuts.push_back(cut);
  for (int kind = 0; kind < 4; ++kind) {
    for (const size_t cut : cuts) {
      SCOPED_TRACE(std::string(kKinds[kind]) + " cut at " + std::to_string(cut));
      auto strm = Make(kind, bytes, cut);
      if (strm->Init() != 0) continue;  // nothing arrived: refused at once
      EXPECT_FALSE(ReadModelDownload(*strm, rows, cut % 2 == 0));
      // Either sign is enough: a stream may fail while reading, or know since its pre-read that
      // the data ended early.
      EXPECT_TRUE(strm->is_error() || strm->incomplete_stream());
    }
  }
}

TEST_F(StreamTest, ShortfallsSetTheError) {
  for (const auto& [name, read] :
       std::vector<std::pair<const char*, std::function<bool(RPInputSyncStream&)>>>{
           {"two bytes", [](RPInputSyncStream& s) { return s.Read2Bytes() != 0; }},
           {"chunk", [](RPInputSyncStream& s) { return s.ReadChunk(nullptr, 3) == 3; }},
           {"row header", [](RPInputSyncStream& s) {
              s.Reinit(4);
              return s.ReadRowHeader(false);
            }}}) {
    SCOPED_TRACE(name);
    // A single byte is less than any of the three reads needs, so each one starts with some data
    // and then runs short.
    source_.emplace(std::vector<uint8_t>{0x12});
    DirectReadSyncStream strm(&*source_);
    ASSERT_EQ(strm.Init(), 0);
    // A failed Read2Bytes gives 0, which could also be a real value; the error flag checked next
    // tells the two apart.
    EXPECT_FALSE(read(strm));
    EXPECT_TRUE(strm.is_error());
    // and for good: even a byte that is there is refused now
    EXPECT_EQ(strm.ReadChunk(nullptr, 1), 0);
  }
}

TEST_F(StreamTest, ChunksCopyOrSkipAndPiecesReadBigEndian) {
  source_.emplace(std::vector<uint8_t>{0x01, 0x02, 'a', 'b', 'c', 0xFF, 0x00});
  DirectReadSyncStream strm(&*source_);
  ASSERT_EQ(strm.Init(), 0);
  EXPECT_EQ(strm.Read2Bytes(), 0x0102);
  // A null target skips the bytes but still returns how many were passed over, here 'a' and 'b'.
  EXPECT_EQ(strm.ReadChunk(nullptr, 2), 2);
  uint8_t c = 0;
  EXPECT_EQ(strm.ReadChunk(&c, 1), 1);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(strm.Read2Bytes(), 0xFF00);
  // The seven bytes are used up exactly. Reaching the end is no error until a read asks for more.
  EXPECT_FALSE(strm.is_error());
}

TEST_F(StreamTest, CopyFileReceivesEveryByteRead) {
  const std::vector<ModelRow> rows = ModelRows(200, 5);
  const std::vector<uint8_t> bytes = ModelDownload(rows);
  source_.emplace(bytes);
  DirectReadSyncStream strm(&*source_);
  ASSERT_EQ(strm.Init(), 0);
  const int copy = File("copy");
  // The copy file is set after Init() and before the first row is read, and it must still receive
  // the download from its first byte.
  ASSERT_TRUE(strm.SetOutputFile(copy));
  EXPECT_TRUE(ReadModelDownload(strm, rows));
  EXPECT_EQ(Contents(copy), bytes);
}

TEST_F(StreamTest, PrereadKeepsAPartialDownloadForARestart) {
  const std::vector<uint8_t> bytes = ModelDownload(ModelRows(60, 9));
  source_.emplace(bytes, 10'000);
  BufferedSyncStream strm(&*source_, engine_, nullptr, 1000);
  ASSERT_EQ(strm.Init(), 0);
  // A pre-read that got something returns success and marks the stream incomplete. It is not an
  // error, since the bytes can be saved and the download resumed.
  EXPECT_TRUE(strm.incomplete_stream());
  EXPECT_FALSE(strm.is_error());
  EXPECT_EQ(strm.GetStreamLen(), 10'000U);
  EXPECT_EQ(engine_.io_errors, 1);
  // The first request is small, then read_len each.
  EXPECT_EQ(source_->reads(), 1 + (10'000 - 512 + 999) / 1000);

  const int restart = File("restart");
  ASSERT_TRUE(strm.WriteRestartableDnldFile(restart));
  EXPECT_EQ(Contents(restart), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10'000));
}

TEST_F(StreamTest, PrereadThatReceivesNothingFails) {
  source_.emplace(std::vector<uint8_t>{1, 2, 3}, 0);
  BufferedSyncStream strm(&*source_, engine_, nullptr, 1000);
  // With nothing received there is nothing to resume from, so unlike a partial pre-read this one
  // fails in Init().
  EXPECT_EQ(strm.Init(), 6);
  EXPECT_TRUE(strm.is_error());
  EXPECT_NE(errors_.text().find("(1055)"), std::string::npos) << errors_.text();
}

TEST_F(StreamTest, PrereadStopsWhenTheHostSaysSo) {
  engine_.cancelled = true;
  source_.emplace(std::vector<uint8_t>(100'000, 4));
  BufferedSyncStream strm(&*source_, engine_, nullptr, 1000);
  ASSERT_EQ(strm.Init(), 0);
  EXPECT_TRUE(strm.incomplete_stream());
  EXPECT_LT(strm.GetStreamLen(), 100'000U);
}

// Puts the calls of all four methods in one list, so a test can check their order as well as their
// content.
class RecordingProgress final : public DownloadProgress {
 public:
  void SetIndicator(uint32_t range) override { calls.push_back("range " + std::to_string(range)); }
  void UpdateIndicator(uint32_t at) override { calls.push_back("at " + std::to_string(at)); }
  void SetMessage(std::string_view text) override { calls.emplace_back(text); }
  bool CheckShutdown() override {
    calls.emplace_back("shutdown?");
    return go_on;
  }
  bool go_on = true;
  std::vector<std::string> calls;
};

TEST_F(StreamTest, PrereadShowsProgressAndStopsWhenTheHostRefuses) {
  source_.emplace(std::vector<uint8_t>(5000, 4));
  RecordingProgress progress;
  progress.go_on = false;
  BufferedSyncStream strm(&*source_, engine_, &progress, 1000);
  ASSERT_EQ(strm.Init(), 0);
  EXPECT_TRUE(strm.incomplete_stream());
  EXPECT_EQ(strm.GetStreamLen(), 512U);
  // The host is asked after the first 512 bytes and refuses, so no second request follows. The
  // indicator is still moved to 100, the end of its range.
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{"range 100", "Received 512 bytes of the download",
                                      "shutdown?", "at 100"}));
  EXPECT_NE(messages_.text().find("(1099) 512 bytes"), std::string::npos) << messages_.text();
}

TEST_F(StreamTest, RestartedStreamAppendsOnlyTheResponseToItsFile) {
  const std::vector<uint8_t> bytes = ModelDownload(ModelRows(300, 11));
  // The sizes stand for a file with hardly anything in it, one with half of the download and one
  // that is complete and needs no response.
  for (const size_t in_file : {size_t{5}, bytes.size() / 2, bytes.size()}) {
    SCOPED_TRACE(in_file);
    const int file = File("restart", {bytes.begin(), bytes.begin() + in_file});
    // The connection fails 7 bytes before the end; without a response, the file holds it all.
    const std::vector<uint8_t> rest(bytes.begin() + in_file, bytes.end());
    source_.emplace(rest, rest.empty() ? std::optional<size_t>{} : rest.size() - 7);
    RestartedSyncStream strm(&*source_, engine_, nullptr, 4096, file, in_file);
    ASSERT_EQ(strm.Init(), 0);
    EXPECT_EQ(strm.incomplete_stream(), !rest.empty());
    // The file already holds the first part. Writing the whole stream to it would repeat that
    // part, and the comparison below would fail.
    ASSERT_TRUE(strm.WriteRestartableDnldFile(file));
    const size_t received = rest.empty() ? bytes.size() : bytes.size() - 7;
    EXPECT_EQ(Contents(file), std::vector<uint8_t>(bytes.begin(), bytes.begin() + received));
  }
}

TEST_F(StreamTest, KeyOfARowCutByARefillIsKeptWhole) {
  // Rows of about 60 KiB put refills before the key values of many rows, so their keys are
  // taken partly from the accumulator.
  std::vector<ModelRow> rows;
  for (int i = 0; i < 12; ++i) {
    ModelRow row{.id = i, .key = std::string(85, static_cast<char>('a' + i))};
    // Each note is 997 bytes longer than the one before, up to 70,967, so the refills fall at
    // different places within the rows.
    row.note = std::string(60'000 + 997 * i, 'z');
    rows.push_back(row);
  }
  source_.emplace(ModelDownload(rows));
  DirectReadSyncStream strm(&*source_);
  ASSERT_EQ(strm.Init(), 0);
  EXPECT_TRUE(ReadModelDownload(strm, rows));
}

}  // namespace
}  // namespace admintool::sync::test

namespace admintool::sync::test {
namespace {

TEST(DataAccumulator, AppendThatCannotGrowKeepsWhatIsThere) {
  DataAccumulator accumulator;
  ASSERT_TRUE(accumulator.Append(AsBytes("key")));
  // Built before the fault is armed, so that the allocation that fails is the accumulator's and
  // not this string's.
  const std::string big(5000, 'k');
  {
    admintool::test::AllocationFault fault(1);
    EXPECT_FALSE(accumulator.Append(AsBytes(big)));
    EXPECT_TRUE(fault.fired());
  }
  EXPECT_EQ(AsText(accumulator.bytes()), "key");
  // After the fault ends the same append works, and 3 + 5,000 bytes are there: the failed attempt
  // left no part of itself behind.
  EXPECT_TRUE(accumulator.Append(AsBytes(big)));
  EXPECT_EQ(accumulator.bytes().size(), 5003U);
}

TEST_F(StreamTest, FailedCopyWriteIsReportedAndFailsTheStream) {
  const std::vector<ModelRow> rows = ModelRows(300, 5);
  source_.emplace(ModelDownload(rows));
  DirectReadSyncStream strm(&*source_);
  ASSERT_EQ(strm.Init(), 0);
  // The copy is opened before the fault is armed, so the failure hits a write made during reading.
  ASSERT_TRUE(strm.SetOutputFile(File("copy")));
  {
    admintool::test::WriteFault fault(1);
    EXPECT_FALSE(ReadModelDownload(strm, rows));
    // Without this check the test could pass because of some other read failure.
    EXPECT_TRUE(fault.fired());
  }
  EXPECT_TRUE(strm.is_error());
  EXPECT_NE(errors_.text().find("(1231)"), std::string::npos) << errors_.text();
}

}  // namespace
}  // namespace admintool::sync::test
