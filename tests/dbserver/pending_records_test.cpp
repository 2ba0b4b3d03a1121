#include "dbserver/store/log/pending_records.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dbserver/store/vfs/files.h"

namespace dbserver {
namespace {

// A scratch file in memory whose writes fail while `failing` is set.
class MemoryFile final : public VirtualFile {
 public:
  explicit MemoryFile(const bool& failing) : failing_(failing) {}

  Result<size_t> Read(uint64_t offset, MutableByteView bytes) override {
    const size_t count =
        offset < bytes_.size() ? std::min(bytes.size(), bytes_.size() - offset) : 0;
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), count, bytes.begin());
    return count;
  }
  Status Write(uint64_t offset, ByteView bytes) override {
    if (failing_) return Fail(Code::kDiskFull, "full");
    if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size());
    std::ranges::copy(bytes, bytes_.begin() + static_cast<ptrdiff_t>(offset));
    return {};
  }
  Status Truncate(uint64_t size) override {
    bytes_.resize(size);
    return {};
  }
  Status Sync() override { return {}; }
  Result<uint64_t> Size() override { return bytes_.size(); }

 private:
  const bool& failing_;
  std::vector<uint8_t> bytes_;
};

std::vector<std::string> RecordsOf(std::string_view all) {
  std::vector<std::string> records;
  while (!all.empty()) {
    const size_t size = RecordSize(all);
    records.emplace_back(all.substr(0, size));
    all.remove_prefix(size);
  }
  return records;
}

// With `whole`, the pieces of a long record's body are taken; else they are left, and so are empty.
std::vector<std::string> RecordsOf(const PendingRecords& pending, bool whole = true) {
  std::vector<std::string> records;
  PendingRecords::Reader reader = pending.Records();
  for (;;) {
    Result<std::optional<Record>> record = reader.Next();
    EXPECT_TRUE(record.ok());
    if (!record.ok() || !*record) return records;
    std::string body((*record)->body);
    for (RecordRest* rest = (*record)->rest; rest != nullptr && whole;) {
      const Result<std::string_view> piece = rest->NextPiece();
      EXPECT_TRUE(piece.ok());
      if (!piece.ok() || piece->empty()) break;
      body += *piece;
    }
    if (!whole) body.clear();
    std::string bytes;
    RecordBuilder((bytes), (*record)->operation, (*record)->table).Raw(body);
    records.push_back(bytes);
  }
}

std::vector<std::string> HeadsOf(std::vector<std::string> records) {
  for (std::string& record : records) {
    record.resize(kRecordHeadSize - sizeof(uint32_t));
  }
  return records;
}

class StringBytes final : public LongBytes {
 public:
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  Status Read(uint64_t offset, std::span<char> into) const override {
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), into.size(), into.begin());
    return {};
  }

 private:
  std::string bytes_;
};

struct Case {
  const char* name;
  size_t threshold;
  bool real_file;    // else in memory
  bool enciphered;   // of a real one
  int failing_from;  // the step from which writes of the file fail; -1 for never
};

// Random records, cuts and spills against a plain string, and the records read back for the commit
// as the string would give them. Some are larger than the reader's buffer, and cuts reach into the
// file.
TEST(PendingRecords, GiveBackWhatAStringWouldWhereverTheyAreKept) {
  constexpr Case kCases[] = {
      {"in memory alone", size_t{1} << 30, false, false, -1},
      {"spilled early and often", 100, false, false, -1},
      {"to a real file", 2000, true, false, -1},
      {"to an enciphered file", 2000, true, true, -1},
      {"until the file fails", 500, false, false, 150},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    bool failing = false;
    const auto make = [&]() -> Result<std::unique_ptr<VirtualFile>> {
      if (test.real_file) return MakeScratchFile(test.enciphered);
      return std::unique_ptr<VirtualFile>(std::make_unique<MemoryFile>(failing));
    };
    PendingRecords pending(make, test.threshold);
    std::string model;
    std::vector<size_t> starts;
    bool spilled = false;
    std::mt19937 random(static_cast<unsigned>(test.threshold));
    for (int step = 0; step < 400; ++step) {
      failing = test.failing_from >= 0 && step >= test.failing_from;
      if (random() % 6 == 0 && !starts.empty()) {
        const size_t cut = starts[random() % starts.size()];
        std::erase_if(starts, [&](size_t start) { return start >= cut; });
        model.resize(cut);
        pending.Truncate(cut);
      } else if (step % 97 == 40 && test.threshold < kCases[0].threshold) {
        // A value of more than a megabyte goes into the file in pieces, with what was before it,
        // and is read for the commit in pieces.
        const std::string bytes((size_t{5} << 18) + step, static_cast<char>(step));
        std::string head;
        std::string whole;
        for (std::string* out : {&head, &whole}) {
          RecordBuilder record(*out, RedoOp::kInsert, step);
          record.Number<uint16_t>(step);
          if (out == &whole) record.Raw(bytes + "rest");
        }
        const Status added = pending.AddInPieces(head, StringBytes(bytes), "rest");
        ASSERT_EQ(added.ok(), !failing);
        if (added.ok()) {
          starts.push_back(model.size());
          model += whole;
        }
      } else {
        const size_t body = step % 97 == 5 ? (size_t{300} << 10) : random() % 200;
        starts.push_back(model.size());
        for (std::string* out : {&model, &pending.tail()}) {
          RecordBuilder record(*out, RedoOp::kInsert, step);
          record.Raw(std::string(body, static_cast<char>('a' + step % 26)));
        }
        pending.Settle();
      }
      ASSERT_EQ(model.size(), pending.size());
      spilled |= pending.tail().size() < pending.size();
      if (step % 50 == 0 && !model.empty()) {
        const size_t at = random() % model.size();
        const size_t count = random() % (model.size() - at + 1);
        ASSERT_EQ(model.substr(at, count), *pending.Read(at, count));
      }
    }
    EXPECT_EQ(test.threshold < kCases[0].threshold, spilled);
    EXPECT_EQ(model, *pending.Read(0, pending.size()));
    EXPECT_EQ(RecordsOf(model), RecordsOf(pending));
    EXPECT_EQ(HeadsOf(RecordsOf(model)), HeadsOf(RecordsOf(pending, /*whole=*/false)));
    pending.Clear();
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(RecordsOf(pending).empty());
  }
}

// Records about the size beyond which the commit takes a record in pieces, behind a record that
// leaves the reader's buffer anywhere: each comes back whole, and the next one is found, whether
// the pieces are taken or left.
TEST(PendingRecords, RecordsAboutTheSizeOfAPieceComeBackWhole) {
  constexpr size_t kPieces = size_t{1} << 20;
  const bool failing = false;
  for (const size_t before :
       {size_t{0}, kRecordHeadSize, size_t{100'000}, (size_t{256} << 10) - 3}) {
    for (const size_t size : {kPieces - 1, kPieces, kPieces + 1, 3 * kPieces + 7}) {
      SCOPED_TRACE(Concat(before, " before ", size));
      PendingRecords pending(
          [&]() -> Result<std::unique_ptr<VirtualFile>> {
            return std::unique_ptr<VirtualFile>(std::make_unique<MemoryFile>(failing));
          },
          /*threshold=*/0);
      std::string model;
      for (const size_t record : {before, size, size_t{20}}) {
        if (record == 0) continue;
        for (std::string* out : {&model, &pending.tail()}) {
          RecordBuilder builder(*out, RedoOp::kInsert, record);
          builder.Raw(std::string(record - kRecordHeadSize, static_cast<char>(record)));
        }
        pending.Settle();
      }
      ASSERT_TRUE(pending.tail().empty());
      EXPECT_EQ(RecordsOf(model), RecordsOf(pending));
      EXPECT_EQ(HeadsOf(RecordsOf(model)), HeadsOf(RecordsOf(pending, /*whole=*/false)));
    }
  }
}

}  // namespace
}  // namespace dbserver
