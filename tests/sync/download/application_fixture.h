// A database with one publication of two tables (parent, and child referencing it with a long
// value), its loaded definitions and table order, an engine that records hooks and statuses, and
// downloads of those tables written with the packed-row writers.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "support/database.h"
#include "sync/download/download_application.h"
#include "sync/download/download_files.h"
#include "sync/download/protocol_ids.h"
#include "sync/download/sync_streams.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/protocol/wire/response_reader.h"
#include "sync/rows/long_values.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync::test {

using admintool::test::SqlClient;
using admintool::test::TestDatabase;
using ::testing::HasSubstr;

// Stands in for the main object that SyncInfo is built with. Its verbosity is also the one each
// Owner refers to, so a flag set here by a test reaches the definitions and the engine alike.
class Definitions final : public DbsyncMainBase {
 public:
  VerbosityInfo* GetVerbosity() override { return &verbosity; }
  SyncError* GetErrorObj() override { return SyncError::GetSyncError(); }
  bool TableLockingInForce() const override { return false; }
  VerbosityInfo verbosity;
};

class Progress final : public DownloadProgress {
 public:
  void SetIndicator(uint32_t to) override { range = to; }
  void UpdateIndicator(uint32_t at) override { position = at; }
  void SetMessage(std::string_view) override {}
  // True means go on. The call is counted before the comparison, so stop_after = 1 stops at the
  // first check and 3 lets two checks pass; the initial UINT32_MAX is out of reach for a test.
  bool CheckShutdown() override { return ++checks < stop_after; }

  uint32_t range = 0, position = 0, checks = 0, stop_after = UINT32_MAX;
};

// Keys of pending upload operations, as their row bytes.
class PendingKeys final : public PendingUploadKeys {
 public:
  bool RowExists(const DnLdPKInfo&, ByteView row) override {
    // Counted whatever the answer, so a test can also prove that the question was never asked.
    ++asked;
    return everything && !row.empty();
  }
  bool everything = false;
  int asked = 0;
};

// The engine over one loaded SyncInfo: hooks are recorded, one may be made to fail.
class Owner final : public DownloadOwner {
 public:
  // Takes the subscriptions in index order as bare pointers into info, so an Owner must not be
  // used after its SyncInfo is gone.
  Owner(Engine& engine, SyncInfo& info, TableSortBase& order, VerbosityInfo& verbosity)
      : engine_(engine), info_(info), order_(&order), verbosity_(verbosity) {
    for (uint32_t i = 0; i < info.GetSubscriptionCnt(); ++i) {
      subscriptions.push_back(info.GetSubscriptionByIndex(i));
    }
    // One number for each subscription: StoreGenNumAndLUT walks both vectors with the same index.
    state._dnld_file._gen_num.assign(subscriptions.size(), 0);
  }

  DownloadState& Download() override { return state; }
  SyncInfo& Definitions() override { return info_; }
  TableSortBase& TableOrder() override { return *order_; }
  void SetOrder(TableSortBase& order) { order_ = &order; }
  VerbosityInfo& Verbosity() override { return verbosity_; }
  DownloadProgress* Progress() override { return &progress; }
  void ReportStatus(uint32_t status, ByteView data) override {
    statuses.push_back(status);
    // The bytes are taken over only if their size matches the structure exactly. Until then `end`
    // keeps UINT32_MAX in both counts, which tells a missing report from one of zero rows.
    if (status == kStatusDownloadEnds && data.size() == sizeof end)
      std::memcpy(&end, data.data(), sizeof end);
  }
  bool CallHook(Hook hook, std::span<const HookParm> entries) override {
    const std::string name = SpecOf(hook).name;
    // One line for each call: the hook's name, then a blank and name=value for each entry, as in
    // "sp_hook_dbtvsync_download_table_begin table name=parent".
    std::string line = name;
    for (const ErrorHooks::Entry& entry : entries)
      line += " " + std::string(entry.name) + "=" + entry.value;
    // Recorded before the outcome is decided, so a hook that throws or fails is in the list as
    // well.
    hooks.push_back(line);
    if (throwing_hook == name) throw std::bad_alloc();
    return failing_hook != name;
  }
  PendingUploadKeys* UploadMerger() override { return &pending; }
  const char* RemoteUser() override { return "u1"; }
  std::span<SyssyncRow* const> UploadSubscriptions() override { return subscriptions; }
  const char* ScriptVersion() override { return script_version.c_str(); }
  bool StoreGenNumAndLUT(bool setLUT) override {
    for (size_t i = 0; i < subscriptions.size(); ++i) {
      SQLDATETIME none{};
      // Without setLUT a null pointer is passed in place of a time; with it, a zeroed one. The
      // first update that fails ends the loop, and the subscriptions after it are not touched.
      if (!info_.UpdateGenNumAndLUT(subscriptions[i], state._dnld_file._gen_num[i],
                                    setLUT ? &none : nullptr))
        return false;
    }
    return true;
  }
  bool SetLastDownloadTime(const SQLDATETIME& time) override {
    for (SyssyncRow* sub : subscriptions) {
      if (!info_.UpdateLastDownloadTime(sub, &time)) return false;
    }
    return true;
  }
  bool IsUploadEmpty() override { return upload_empty; }
  bool CheckLastUploadTime(const a_timestamp&) override { return last_upload_ok; }
  bool ValidateDownloadFile(const DnldFileInfo&, bool* apply, bool* checkGenNum) override {
    *apply = apply_file;
    *checkGenNum = true;
    return true;
  }
  std::vector<PendingResponse> PendingResponses() override { return pending_responses; }
  uint32_t RestartChunkIndex() override {
    // A reader that is set gives its position at the time of the call; the fixed numbers count
    // only without one.
    return reader != nullptr ? reader->GetRestartChunkIndex() : restart_chunk;
  }
  uint16_t RestartByteCount() override {
    return reader != nullptr ? reader->GetRestartBytesRead() : restart_bytes;
  }

  bool PrepareFileApplication() override { return true; }

  VFileManager& TempFileManager() override { return engine_.TempFileManager(); }
  void LogIOError() override { ++io_errors; }
  bool Cancelled() override { return false; }

  DownloadState state;
  std::vector<SyssyncRow*> subscriptions;
  sync::test::Progress progress;
  PendingKeys pending;
  std::vector<uint32_t> statuses;
  an_end_download_status end{UINT32_MAX, UINT32_MAX};
  std::vector<std::string> hooks;
  // The full name of the hook whose calls return false. It is matched by name only, so a table
  // hook fails at the first table that reaches it.
  std::string failing_hook;
  std::string throwing_hook;  // runs out of memory
  std::string script_version = "v1";
  bool upload_empty = true, last_upload_ok = true, apply_file = true;
  std::vector<PendingResponse> pending_responses = {
      {.handle = 7,
       .command = TVCMD_DO_GENERATE_DOWNLOAD,
       .always_call = false,
       .handler = kHandleGenerateDownload},
      {.handle = 8, .command = TVCMD_FLUSH, .handler = kHandleNone},
      {.handle = 9,
       .command = TVCMD_END_ACTIONS,
       .always_call = true,
       .handler = kHandleEndActions}};
  const TVResponseReader* reader = nullptr;  // gives the resume point when set
  uint32_t restart_chunk = 0;
  uint16_t restart_bytes = 0;
  int io_errors = 0;

 private:
  Engine& engine_;
  SyncInfo& info_;
  TableSortBase* order_;
  VerbosityInfo& verbosity_;
};

// The records of a download of parent (id, name) and child (id, parent_id, memo).
class Body {
 public:
  // The opcode comes first, then the packed row. The lambda handed to Row runs twice, so it may
  // only store and must not change anything else.
  Body& Parent(int32_t id, std::string_view name) {
    bytes_.push_back(kOpUpsert);
    Row(parent_bytes, [&](rp_store_info& i) {
      RPStoreSLong(i, id);
      RPStoreBinary2(i, AsBytes(name));
    });
    return *this;
  }
  Body& Child(int32_t id, std::optional<int32_t> parent, std::optional<std::string> memo) {
    bytes_.push_back(kOpUpsert);
    // One bit for each nullable column, set when the value is missing: bit 0 for parent_id, bit 1
    // for memo. Child(11, {}, {}) gives 3, Child(11, 77, {}) gives 2.
    uint8_t nulls = (parent ? 0 : 1) | (memo ? 0 : 2);
    Row(
        child_bytes,
        [&](rp_store_info& i) {
          RPStoreSLong(i, id);
          // The last argument is the column's bit in `nulls`, 0 here and 1 for the memo, and must
          // agree with the bits set above. The 0 from value_or only fills the place of a missing
          // parent.
          RPStoreSLongNulls(i, parent.value_or(0), 0);
          RPStoreBlobIDNulls(i, 1);
        },
        nulls);
    // The memo's bytes follow the row and are not part of it; for a null memo nothing follows, and
    // the next record starts at once.
    if (memo) AppendLongValue(bytes_, AsBytes(*memo), 1000);
    return *this;
  }
  // The row holds the key alone. A Body does not know which table it is in, so the caller passes
  // that table's bit_bytes.
  Body& Delete(int32_t id, uint16_t bit_bytes) {
    bytes_.push_back(kOpDelete);
    Row(bit_bytes, [&](rp_store_info& i) { RPStoreSLong(i, id); });
    return *this;
  }
  Body& DeleteAll() { return Op(kOpDeleteAll); }
  Body& Noop() {
    Op(kOpNoop);
    // Four bytes that belong to the record: a reader has to step over them to find the next
    // opcode.
    bytes_.insert(bytes_.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    return *this;
  }
  Body& End() { return Op(kOpEndOfTable); }
  Body& Op(uint8_t opcode) {
    bytes_.push_back(opcode);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Placeholders until Load or Renew puts in the counts of the loaded tables; rows packed with
  // another count would not match the definitions.
  uint16_t parent_bytes = 1, child_bytes = 1;

 private:
  template <typename Store>
  void Row(uint16_t bit_bytes, Store store, uint8_t nulls = 0) {
    std::vector<uint8_t> row;
    // `nulls` fills the first byte only, the others stay 0.
    uint8_t null_bits[4] = {nulls};
    // Two passes over the same store calls: the first has no buffer and only adds up i.len, the
    // second writes into a row of just that length. The view is built inside the loop because it
    // must cover the row after the resize.
    for (const bool counting : {true, false}) {
      rp_store_info i;
      RPStoreInit(i, 0, counting ? MutableByteView{} : MutableByteView{row}, null_bits, bit_bytes);
      store(i);
      if (counting) row.resize(i.len);
    }
    bytes_.insert(bytes_.end(), row.begin(), row.end());
  }

  std::vector<uint8_t> bytes_;
};

// Each test gets its own database and runs downloads against it. SetUp creates the tables and
// loads the definitions; the test fills `body`, adjusts `owner` if it needs to, and calls Apply,
// which runs the download application over a stream of those bytes. Rows then shows what is in the
// tables, while the owner and the recorders hold the hooks, statuses and messages. A further
// download in the same test starts with Load or Renew.
class ApplicationTest : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    // The output comes first, so that messages from the loading of the definitions already reach
    // the recorders.
    SyncOutput::AllocOutputObj(errors.callback(), warnings.callback(), logs.callback(),
                               messages.callback(), nullptr, nullptr, nullptr, true);
    sql.Connect(database.parameters());
    sql.Check();
    sql.Run("CREATE TABLE DBA.parent (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL)");
    sql.Run(
        "CREATE TABLE DBA.child (id INT PRIMARY KEY, parent_id INT NULL REFERENCES DBA.parent "
        "(id), memo LONG VARCHAR NULL)");
    sql.Run("CREATE PUBLICATION pub (TABLE DBA.parent, TABLE DBA.child)");
    sql.Run("CREATE SYNCHRONIZATION USER u1");
    sql.Run("CREATE SYNCHRONIZATION SUBSCRIPTION TO pub FOR u1");
    sql.Run("INSERT INTO DBA.parent VALUES (1, 'kept')");
    sql.Run("INSERT INTO DBA.child VALUES (100, 1, 'old memo')");
    // Committed, so the two rows are there for the download and survive its rollback.
    sql.Run("COMMIT");
    Load();
  }
  void TearDown() override {
    // The owner goes first, as it refers to both the order and the definitions; the shared error
    // and output objects go last, when nothing above needs them.
    owner.reset();
    order.reset();
    info.reset();
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }

  // Loads the definitions and the table order afresh, as a new run does.
  // Keeps the body with `keep_body`.
  void Load(bool keep_body = false) {
    owner.reset();
    order.reset();
    // Ends the old definitions before new ones are made; the assignment alone would build the new
    // object while the old one still lived.
    info.reset();
    info = std::make_unique<SyncInfo>(&definitions, nullptr);
    ASSERT_TRUE(info->Initialize(database.parameters().c_str()));
    ASSERT_TRUE(info->LoadSyncInfo(false)) << errors.text();
    ASSERT_EQ(info->GetSubscriptionCnt(), 1u);
    order = std::make_unique<TableSorter>(1, info->GetArticleCnt());
    ASSERT_TRUE(info->FillTableSorter(order.get(), info->GetSubscriptionByIndex(0), 0));
    owner = std::make_unique<Owner>(engine, *info, *order, definitions.verbosity);
    // A kept body stays readable because its byte counts came from the same tables.
    if (keep_body) return;
    // This also sets the byte counts back to 1, so they have to be filled in after it.
    body = {};
    body.parent_bytes = Table("parent")._byteCnt;
    body.child_bytes = Table("child")._byteCnt;
  }
  // A new engine over the loaded definitions.
  void Renew() {
    // The definitions, the order and their connection stay; state, hooks, counters and the
    // failures asked for start over. That saves the loading when many downloads run in a row.
    owner = std::make_unique<Owner>(engine, *info, *order, definitions.verbosity);
    body = {};
    body.parent_bytes = Table("parent")._byteCnt;
    body.child_bytes = Table("child")._byteCnt;
  }
  const Article& Table(std::string_view name) {
    // `name` must be a table of the publication, as the entry found is used at once.
    return static_cast<const Article&>(*order->findTable("", name)->_article);
  }

  // Applies `bytes` through `strm` (created over a source of them when null); the frame's status.
  int Apply(RPInputSyncStream& strm) {
    // The state holds a bare pointer, so the stream has to live until the frame returns.
    owner->state._rpSyncStream = &strm;
    // A stream that is merely incomplete goes on into the frame, which has to deal with the cut
    // itself. Other failures end here, with the sign turned to keep them apart from the frame's
    // own codes.
    if (const int init = strm.Init(); init != 0 && !strm.incomplete_stream()) return -init;
    SyncDownloadInfo download{.thisptr = owner.get(), .insert_width = insert_width};
    return DownloadApplication::RunInExitFrame(download);
  }
  int Apply(const std::vector<uint8_t>& bytes) {
    // Declared before the stream, which reads through a pointer to it and so must be destroyed
    // first.
    MemorySource source(bytes);
    DirectReadSyncStream strm(&source);
    return Apply(strm);
  }

  std::string Rows(const std::string& table) {
    // One text for the whole table in the order of the ids, such as "1:kept,2:two". A child shows
    // its parent and the length of its memo; nulls come out as nothing, so a child with neither is
    // "11::". Any name but "parent" gets the child's columns.
    return sql.Value("SELECT LIST(STRING(id, ':', " +
                     std::string(table == "parent" ? "name" : "parent_id, ':', LENGTH(memo)") +
                     ") ORDER BY id) FROM DBA." + table);
  }
  std::string Errors() const { return errors.text(); }

  // Members are destroyed from the bottom up, so the owner, order and definitions go before the
  // engine and the database they use.
  TestDatabase database;
  SqlClient sql;
  Engine engine;  // its temporary directory outlives every run of a test
  MessageRecorder errors, warnings, logs, messages;
  Definitions definitions;
  std::unique_ptr<SyncInfo> info;
  std::unique_ptr<TableSorter> order;
  std::unique_ptr<Owner> owner;
  Body body;
  uint32_t insert_width = 10;
};

}  // namespace admintool::sync::test
