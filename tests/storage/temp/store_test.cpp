#include <gmock/gmock.h>

#include <random>

#include "storage/temp/stores/store_admin.h"
#include "store_fixture.h"
#include "support/faults.h"

namespace admintool {
namespace {

using StoreTest = TempStoreTest;

struct Entry {
  a_op_type type;
  uint32_t id;
  std::string text;
  bool operator==(const Entry&) const = default;
};

// Joins the pieces of each entry.
struct Collector {
  int operator()(a_output_data& data) {
    if (!data.was_continued) entries.push_back({data.op_type, data.id, ""});
    entries.back().text += data.text();
    last = data;
    return static_cast<int>(data.length);
  }

  std::vector<Entry> entries;
  a_output_data last;
};

std::vector<Entry> Replay(VStore& store) {
  Collector collector;
  store.outputStore(0, 0, collector);
  return collector.entries;
}

// One table operation: a single entry or a group.
using Operation = std::vector<Entry>;

Operation WriteOperation(VStore& store, std::mt19937& random) {
  Operation operation(1 + random() % 3);
  store.tableOperation();
  store.setGroupStatus(operation.size() > 1);
  for (Entry& entry : operation) {
    entry = {static_cast<a_op_type>(random() % OP_LOCK_TABLE), static_cast<uint32_t>(random()), ""};
    store.opInit(entry.type, entry.id, random() % 40);
    for (int writes = random() % 3; writes > 0; --writes) {
      const std::string text(random() % (random() % 10 == 0 ? 9000 : 90), 'a' + random() % 26);
      store.write(text);
      entry.text += text;
    }
  }
  store.setGroupStatus(false);
  return operation;
}

TEST_F(StoreTest, EqualsAVectorForwardInReverseAndAfterUndo) {
  for (const bool reverse : {false, true}) {
    VAdmin admin;
    admin.init(env_, {.reciprocal = reverse}, kOnePageCache);
    std::mt19937 random(3);
    const std::array stores = {admin.create(TC_TRAN_PAGE), admin.create(TC_TRAN_PAGE)};
    std::array<std::vector<Operation>, 2> models;
    for (int step = 1; step <= 6000; ++step) {
      const size_t which = random() % 2;
      VStore& store = *stores[which];
      std::vector<Operation>& model = models[which];
      model.push_back(WriteOperation(store, random));
      if (random() % 10 == 0) {
        const size_t count = random() % 8;
        store.undoOperations(count);
        model.resize(model.size() - std::min(count, model.size()));
      }
      if (step % 400 != 0) continue;
      std::vector<Entry> expected;
      for (const Operation& operation : model) {
        expected.insert(reverse ? expected.begin() : expected.end(), operation.begin(),
                        operation.end());
      }
      ASSERT_EQ(Replay(store), expected);
      if (random() % 4 != 0) continue;
      store.reset();
      model.clear();
    }
    EXPECT_EQ(TemporaryFiles(), 1);
    admin.destroy(stores[0]);
    admin.fini();
    EXPECT_EQ(TemporaryFiles(), 0);
  }
  EXPECT_EQ(errors_.text(), "");
}

TEST_F(StoreTest, UndoOfTooManyKeepsWhatPrecedesTheFirstOperation) {
  VAdmin admin;
  admin.init(env_, {});
  VStore& store = *admin.create(TC_TRAN_PAGE);
  const Entry statement = {OP_SQL, 1, std::string(10000, 's')};
  store.opInit(statement.type, statement.id);
  store.write(statement.text);
  store.tableOperation();
  store.opInit(OP_NORMAL, 2);
  store.undoOperations(5);
  EXPECT_EQ(Replay(store), std::vector{statement});
}

TEST_F(StoreTest, UndoCountsThroughARunOfPlaceHolders) {
  VAdmin admin;
  admin.init(env_, {});
  VStore& store = *admin.create(TC_TRAN_PAGE);
  store.tableOperation();
  store.opInit(OP_NORMAL, 1);
  store.addPlaceHolders(UINT32_MAX);
  store.undoOperations(UINT32_MAX - 1);
  EXPECT_EQ(Replay(store).size(), 2);
  store.undoOperations(1);
  EXPECT_EQ(Replay(store), (std::vector<Entry>{{OP_NORMAL, 1, ""}}));
}

TEST_F(StoreTest, ExcludedTriggersLeaveOnlyPlaceHolders) {
  VAdmin admin;
  admin.init(env_, {.exclude_trigger = true});
  VStore& store = *admin.create(TC_TRAN_PAGE);
  store.triggerBegin();
  EXPECT_FALSE(store.opInit(OP_COMMENT, 1));
  store.tableOperation();
  EXPECT_TRUE(store.opInit(OP_NORMAL, 2));
  store.write("dropped");
  store.triggerEnd();
  EXPECT_EQ(Replay(store), (std::vector<Entry>{{OP_PLACE_HOLDER, 2, ""}}));
}

TEST_F(StoreTest, EntriesAreReadAndDeletedByHandle) {
  VAdmin admin;
  admin.init(env_, {}, kOnePageCache);
  VStore& store = *admin.create(TC_TABLE_PAGE);
  const std::vector<Entry> entries = {
      {OP_NORMAL, 1, "first"}, {OP_UPDATE, 2, std::string(9000, 'u')}, {OP_DELETE, 3, "third"}};
  std::vector<a_v_entry_hdl> handles;
  for (const Entry& entry : entries) {
    store.opInit(entry.type, entry.id);
    handles.push_back(store.getEntryHdl());
    store.write(entry.text);
  }

  std::string text;
  a_output_data piece;
  for (auto at = handles[1]; text.empty() || piece.is_continued; at = VStore::NextPiece(at)) {
    EXPECT_FALSE(store.readEntry(at, piece));
    text += piece.text();
  }
  EXPECT_EQ(text, entries[1].text);

  store.deleteMultiPageEntry(handles[1], false);
  store.deleteEntry(handles[0]);
  EXPECT_TRUE(store.readEntry(handles[0], piece));
  EXPECT_EQ(store.getDeletedBytes(), 9005 + 4 * 8);
  store.write(" and more");

  Collector collector;
  store.setFilterUser(9);
  store.outputStore(77, 5, collector);
  EXPECT_EQ(collector.entries, (std::vector<Entry>{{OP_DELETE, 3, "third and more"}}));
  EXPECT_EQ(collector.last.blob_header.blob_offset, 9005);
  EXPECT_EQ(collector.last.entry_hdl, handles[2]);
  EXPECT_EQ(collector.last.filtered, 9);

  const a_output_func refuse = [](a_output_data&) { return 0; };
  EXPECT_EQ(spawn([&] { store.outputStore(0, 0, refuse); }), 1);
}

TEST_F(StoreTest, LongValuesAreReplayedByAddress) {
  VAdmin admin;
  admin.init(env_, {.reciprocal = true}, kOnePageCache);
  VStore& store = *admin.create(TC_TRAN_PAGE);
  const std::string value(20000, 'v');
  VStore& blob = *admin.createBlob(value.size(), -3);
  blob.write(value);
  const page_num address = blob.storeToAddress();

  Collector collector;
  EXPECT_TRUE(store.outputBlob(address, collector));
  EXPECT_EQ(collector.entries, (std::vector<Entry>{{OP_INIT, 0, value}}));
  EXPECT_EQ(collector.last.blob_header.total_blob_len, value.size());
  EXPECT_EQ(collector.last.blob_header.blob_offset + collector.last.length, value.size());
  EXPECT_EQ(collector.last.blob_header.datatype, static_cast<uint32_t>(-3));

  admin.destroyAllBlobs();
  EXPECT_FALSE(store.outputBlob(address, collector));
  EXPECT_EQ(admin.fileManager().counts().page_count, 2);
}

TEST_F(StoreTest, FullDiskAndLackOfMemoryReachTheFatalRoutine) {
  env_._fatal_rtn = [](int status) { suicide(100 + status); };
  const auto work = [&] {
    VAdmin admin;
    admin.init(env_, {}, kOnePageCache);
    VStore& store = *admin.create(TC_TRAN_PAGE);
    const TempPage text{};
    store.opInit(OP_SQL, 0);
    for (int i = 0; i < 8; ++i) store.write(ByteView(text));
    admin.createBlob(0, 0);
  };
  for (long nth = 1; nth <= 5; ++nth) {
    const test::WriteFault fault(nth, test::Fail::kFromThenOn);
    EXPECT_EQ(spawn(work), 103);
    EXPECT_THAT(errors_.messages(),
                ::testing::ElementsAre(::testing::HasSubstr(directory_.path())));
    errors_.Clear();
  }
  for (long nth = 1;; ++nth) {
    const test::AllocationFault fault(nth);
    const int status = spawn(work);
    if (!fault.fired()) break;
    EXPECT_THAT(status, ::testing::AnyOf(101, 104)) << nth;
  }
}

}  // namespace
}  // namespace admintool
