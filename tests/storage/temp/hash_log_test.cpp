#include "storage/temp/hash_log/hash_log.h"

#include <map>
#include <random>

#include "store_fixture.h"

namespace admintool {
namespace {

class HashLogTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    manager_.init(&env_, kOnePageCache, "", nullptr);
    hash_log_.emplace(manager_);
  }
  void TearDown() override {
    hash_log_.reset();
    manager_.fini();
    EXPECT_EQ(errors_.text(), "");
    TempStoreTest::TearDown();
  }

  static HashEntry Entry(size_t length) {
    HashEntry entry;
    entry.SetDeletableData(std::vector<uint8_t>(length, 'x'));
    return entry;
  }

  VFileManager manager_;
  std::optional<HashLog> hash_log_;
};

TEST_F(HashLogTest, ChainsEqualAModel) {
  struct Row {
    a_hash_pos position;
    uint32_t page;
    std::string data;
  };
  std::mt19937 random(2);
  std::array<a_hash_pos, 7> heads;
  std::array<std::vector<Row>, heads.size()> chains;  // the head is last
  uint64_t deleted = 0;
  for (uint32_t step = 0; step < 4000; ++step) {
    const size_t bucket = random() % heads.size();
    a_hash_pos& head = heads[bucket];
    std::vector<Row>& chain = chains[bucket];
    HashEntry entry;
    if (chain.empty() || random() % 2 == 0) {
      std::string data(random() % (random() % 8 == 0 ? 9000 : 60), ' ');
      for (char& c : data) c = static_cast<char>(random());
      entry.SetRowHdl({.page_index = step});
      entry.SetNextHashEntry(head);
      entry.SetData(AsBytes(data));
      head = random() % 2 == 0 ? hash_log_->WriteEntry(entry) : hash_log_->WriteEntry(entry, head);
      chain.push_back({head, step, data});
      continue;
    }
    const auto row = chain.begin() + static_cast<long>(random() % chain.size());
    hash_log_->ReadEntry(row->position, entry);
    if (random() % 2 == 0) {
      entry.SetRowHdl({.page_index = row->page = step});
      const bool with_data = random() % 2 == 0;
      if (with_data) row->data.resize(row->data.size() * 3 / 4);
      entry.SetDataLen(row->data.size());
      hash_log_->UpdateEntry(entry, with_data);
      continue;
    }
    deleted += entry.GetEntryLen();
    ASSERT_TRUE(hash_log_->DeleteEntry(row->position, head));
    ASSERT_FALSE(hash_log_->DeleteEntry(row->position, head));
    chain.erase(row);
  }

  EXPECT_EQ(TemporaryFiles(), 1);
  EXPECT_EQ(hash_log_->GetDeletedBytes(), deleted);
  for (size_t bucket = 0; bucket < heads.size(); ++bucket) {
    a_hash_pos at = heads[bucket];
    HashEntry entry;
    for (auto row = chains[bucket].rbegin(); row != chains[bucket].rend(); ++row) {
      hash_log_->ReadEntry(at, entry);
      ASSERT_EQ(AsText(entry.GetData()), row->data);
      ASSERT_EQ(entry.GetRowHdl().page_index, row->page);
      at = entry.GetNextHashEntry();
    }
    EXPECT_TRUE(at.is_none());
  }
}

// Entries of every length, some across page ends and some after hinted writes that leave a page
// part empty, come back in the order written, deleted ones too.
TEST_F(HashLogTest, EveryEntryComesBackInTheOrderWritten) {
  std::mt19937 random(3);
  std::vector<std::string> written;
  a_hash_pos head;
  for (uint32_t step = 0; step < 600; ++step) {
    std::string data(random() % (random() % 8 == 0 ? 9000 : 60), ' ');
    for (char& c : data) c = static_cast<char>(random());
    HashEntry entry;
    entry.SetRowHdl({.page_index = step});
    entry.SetNextHashEntry(head);
    entry.SetData(AsBytes(data));
    head = random() % 3 == 0 ? hash_log_->WriteEntry(entry, head) : hash_log_->WriteEntry(entry);
    written.push_back(data);
    if (step % 5 == 0) {
      ASSERT_TRUE(hash_log_->DeleteEntry(head, head));
    }
  }
  std::vector<std::string> read;
  hash_log_->ForEachEntry([&](HashEntry& entry) {
    EXPECT_EQ(entry.GetRowHdl().page_index, read.size());
    read.emplace_back(AsText(entry.GetData()));
  });
  EXPECT_EQ(read, written);
}

TEST_F(HashLogTest, PlacesEntriesAtPageEndsAndNearHints) {
  hash_log_->WriteEntry(Entry(4096 - 2 - 20 - 19));
  const a_hash_pos fresh = hash_log_->WriteEntry(Entry(4096 - 2 - 20 - 20));
  EXPECT_EQ(fresh, (a_hash_pos{1, 2}));
  const a_hash_pos split = hash_log_->WriteEntry(Entry(300));
  EXPECT_EQ(split, (a_hash_pos{1, 4076}));

  const a_hash_pos moved = hash_log_->WriteEntry(Entry(1), fresh);
  EXPECT_EQ(moved, (a_hash_pos{3, 2}));
  EXPECT_EQ(hash_log_->WriteEntry(Entry(1), {2, 2}), (a_hash_pos{2, 302}));

  HashEntry entry;
  hash_log_->ReadEntry(split, entry);
  EXPECT_TRUE(entry.GetDeletableData());
  hash_log_->ReadEntry(moved, entry);
  EXPECT_FALSE(entry.GetDeletableData());

  entry.SetData(AsBytes("grown"));
  EXPECT_EQ(spawn([&] { hash_log_->UpdateEntry(entry, true); }), 1);
}

}  // namespace
}  // namespace admintool
