// What other features add to the log. The server's own records are in test_log.py.

#include "dbserver/logging/recorder.h"

#include "dbserver/engine/session.h"
#include "dbserver/logging/logging.h"
#include "sql/sql_fixture.h"

namespace dbserver::test {
namespace {

using namespace std::string_literals;
using Records = std::vector<std::pair<RedoOp, std::string>>;

// Publishes each table by its second column, and treats conflicts as replication does.
class Publisher final : public Listener, public LogExtension {
 public:
  explicit Publisher(LogRecorder& recorder) : recorder_(recorder) { recorder.Extend(*this); }

  // The synchronized columns are given as 1, 0, while the expected record holds a count of 2 and
  // then 0, 1, so their order here must not show in the log.
  Status DescribeTable(const TableDef&, Publishing& publishing) override {
    const auto place = [](const RowChange& change) -> Result<Placement> {
      // An insert has no earlier row to read. Its expected record carries "in" but nowhere
      // "unused", which shows that the second text is left out for this kind of placement.
      if (change.before == nullptr) return Placement{admintool::kPartitionInside, "in", "unused"};
      // For the update from 'a' to 'b' this gives "b" and then "a"; the expected record has them
      // the other way round, the old value first.
      return Placement{admintool::kPartitionChanges, (*change.after)[1].bytes(),
                       (*change.before)[1].bytes()};
    };
    publishing = {{{.publication = 7, .subscribe_by = "v", .columns = {1}, .place = place}},
                  {1, 0}};
    return {};
  }
  void OpenTransaction() override {
    recorder_.Add(RedoOp::kFilterUser, [](FieldWriter& out) { out.Number<uint32_t>('u'); });
  }
  // Success lets the update go ahead despite the mismatch, so the log gets the conflict first and
  // then the update itself.
  Status Conflict(const RowChange& change, std::span<const size_t> verified,
                  const Row& expected) override {
    in_conflict_ = true;
    return recorder_.AddConflict(change, verified, expected);
  }
  // Reading the flag also clears it, so one conflict marks one change and later updates are
  // recorded as ordinary ones again.
  bool IsUnfiltered(const RowChange&) override { return std::exchange(in_conflict_, false); }

 private:
  LogRecorder& recorder_;
  bool in_conflict_ = false;
};

Records Gathered(SqlClient& client) {
  Records records;
  const PendingRecords& pending = client.transaction().log_records();
  const std::string all = *pending.Read(0, pending.size());
  // TakeRecord moves `rest` past the record it returns, which ends the loop; `all` has to stay
  // alive meanwhile, as `rest` is a view into it.
  for (std::string_view rest = all; !rest.empty();) {
    const Record record = TakeRecord(rest);
    records.emplace_back(record.operation, record.body);
  }
  return records;
}

TEST(LogRecorder, ExtensionsAddArticlesOpeningRecordsAndConflicts) {
  Registry registry;
  RegisterLogging(registry);
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    LogRecorder* recorder = LogRecorder::Of(session);
    return recorder != nullptr ? std::make_unique<Publisher>(*recorder) : nullptr;
  });
  SqlDatabase database({}, registry);
  ASSERT_TRUE(database.Connect()->transaction().store().Keep({}).ok());
  const auto client = database.Connect();
  // The second statement fails on its duplicate key, and the single insert expected below is the
  // third statement's. By the last one the row holds 'b', so verifying against 'z' raises the
  // conflict.
  client->Check({{"create table t(k tinyint primary key, v char(1) not null)", ""},
                 {"insert into t select 1, 'a' union all select 1, 'b'", "-193"},
                 {"insert into t values (1, 'a'); update t set v = 'b'", ""},
                 {"update t set v = 'b' verify (v) values ('z') where k = 1", ""}});

  const Records records = Gathered(*client);
  ASSERT_EQ(records.size(), 7U);
  EXPECT_TRUE(
      records[2].second.ends_with("\7\0\0\0"  // the article, without WHERE
                                  "\0\1\1v"
                                  "\1\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                                  "\2\0\0\0\0\0\0\0\1\0\0\0"s));  // synchronized columns
  // The table definition is compared with itself here, since its tail was checked above. Bodies
  // with zero bytes need the `s` suffix, or they would end at the first zero.
  EXPECT_EQ(records, (Records{{RedoOp::kConnect, "\3DBA"},
                              {RedoOp::kFilterUser, "u\0\0\0"s},
                              {RedoOp::kDefineTable, records[2].second},
                              {RedoOp::kInsert, "\1\2in\1\1a"},
                              {RedoOp::kUpdate, "\4\1a\1b\1\1a\1\xA0\1b"},
                              {RedoOp::kConflict, "\1\1b\1\x80\1b\1\xA0\1z"},
                              {RedoOp::kUnfilteredUpdate, "\4\1b\1b\1\1b\1\x80\1b"}}));
}

}  // namespace
}  // namespace dbserver::test
