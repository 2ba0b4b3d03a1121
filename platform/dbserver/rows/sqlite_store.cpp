#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbserver/query/bridge.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/rows/row_store.h"

namespace dbserver {
namespace {

Status Bind(const Bridge::Lease& statement, int parameter, const Value& value) {
  return statement.Check(
      BindValue(statement.get(), parameter, value, Lifetime::kOutlivesStatement));
}

Status BindAll(const Bridge::Lease& statement, const Row& values) {
  int parameter = 0;
  for (const Value& value : values) TRY(Bind(statement, ++parameter, value));
  return {};
}

// As BindAll, with a room of `rooms` for each value, which stays as it is until the next binding.
Status BindAll(const Bridge::Lease& statement, const Row& values, std::vector<std::string>& rooms) {
  return statement.Check(BindRow(statement.get(), values, rooms));
}

// How many rows one statement of InsertMany takes, largest first. SQLite's work for a row falls by
// some 30% from one row a statement to ten, and by another 10% to a hundred; past that it hardly
// falls, while the statement takes ever longer to prepare. Arrays of ten and of a thousand rows are
// the common ones, and they need no statement of another size.
constexpr std::array<size_t, 2> kRowsTogether = {100, 10};
// Rows of many columns gain less from it, while a statement of so many parameters takes long to
// prepare: they go by fewer rows a statement.
constexpr size_t kMostParametersTogether = 4096;

// Leaves out a row whose values a unique index holds; what breaks no unique index still fails.
constexpr char kUnlessTaken[] = " ON CONFLICT DO NOTHING";

// What a long value is written into the table by.
constexpr size_t kLongPiece = size_t{256} << 10;

struct CloseBlob {
  void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};

// Zeros that take no memory: pages that are mapped and never written read as zeros, all from the
// one page that the system keeps for that.
class UnwrittenZeros {
 public:
  explicit UnwrittenZeros(size_t size)
      : size_(size),
        pages_(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {
  }
  ~UnwrittenZeros() {
    if (ok()) munmap(pages_, size_);
  }
  UnwrittenZeros(const UnwrittenZeros&) = delete;
  UnwrittenZeros& operator=(const UnwrittenZeros&) = delete;

  bool ok() const { return pages_ != MAP_FAILED; }
  const char* data() const { return static_cast<const char*>(pages_); }

 private:
  size_t size_;
  void* pages_;
};

bool IsText(const Value& value) {
  return value.family() == Family::kText || value.family() == Family::kNationalText;
}

class SqliteStore final : public RowStore {
 public:
  SqliteStore(Session& session, TableDefPtr table)
      : session_(session),
        table_(std::move(table)),
        name_(PhysicalName(*table_)),
        row_id_column_(RowIdColumn(*table_)),
        read_(Concat("SELECT ", PhysicalColumns(*table_), " FROM ", name_, " WHERE rowid=?")),
        insert_(Concat("INSERT INTO ", name_, " VALUES(")),
        delete_(Concat("DELETE FROM ", name_, " WHERE rowid=?")) {
    for (size_t i = 0; i < table_->columns.size(); ++i) insert_ += "?,";
    insert_.back() = ')';
    insert_new_ = insert_ + kUnlessTaken;
    const std::string_view row = std::string_view(insert_).substr(insert_.find('('));
    for (size_t i = 0; i < kRowsTogether.size(); ++i) {
      inserts_together_[i] = insert_;
      for (size_t more = 1; more < kRowsTogether[i]; ++more) (inserts_together_[i] += ',') += row;
      inserts_new_together_[i] = inserts_together_[i] + kUnlessTaken;
    }
  }

  Result<bool> Read(RowId id, Row& row) override {
    Bridge::Lease statement = TRY(Bridge::Read(session_, read_));
    sqlite3_bind_int64(statement.get(), 1, id);
    if (!TRY(statement.Step())) return false;
    row.resize(table_->columns.size());
    for (size_t i = 0; i < row.size(); ++i) {
      ReadValue(sqlite3_column_value(statement.get(), static_cast<int>(i)), table_->columns[i].type,
                row[i]);
    }
    return true;
  }

  Result<std::vector<RowId>> Find(const IndexDef& index, const Row& key, size_t limit) override {
    std::string& sql = find_[index.id];
    if (sql.empty()) {
      for (const size_t position : table_->PositionsOf(index)) {
        sql += sql.empty() ? Concat("SELECT rowid FROM ", name_, " WHERE ") : " AND ";
        sql += PhysicalName(table_->columns[position]) + "=?";
      }
    }
    Bridge::Lease statement = TRY(Bridge::Read(session_, sql));
    TRY(BindAll(statement, key));
    std::vector<RowId> ids;
    while (ids.size() < limit && TRY(statement.Step())) {
      ids.push_back(sqlite3_column_int64(statement.get(), 0));
    }
    return ids;
  }

  Status Insert(const Row& row) override {
    Bridge::Lease statement = TRY(Bridge::Write(session_, insert_, BindingOf(row)));
    TRY(BindAll(statement, row, rooms_));
    return statement.Step().status();
  }

  // The rows go in by few statements, within SQLite's limit on parameters, each with the same
  // bindings as Insert would make for its rows.
  Result<bool> InsertMany(std::span<const Row> rows, bool fresh_only) override {
    const size_t width = table_->columns.size();
    const size_t parameter_limit = TRY(ParameterLimit());
    for (size_t i = 0; i < kRowsTogether.size(); ++i) {
      const size_t together = kRowsTogether[i];
      if (width * together > parameter_limit) continue;
      // Made whole first: a room that moved when a later row's were added would leave SQLite
      // reading where it was.
      if (rooms_.size() < width * together) rooms_.resize(width * together);
      const std::string& sql = fresh_only ? inserts_new_together_[i] : inserts_together_[i];
      for (; rows.size() >= together; rows = rows.subspan(together)) {
        Bridge::Lease statement = TRY(Bridge::Write(session_, sql, Bridge::Binding::kEvery));
        for (size_t row = 0; row < together; ++row) {
          TRY(statement.Check(
              BindRow(statement.get(), rows[row], rooms_, static_cast<int>(row * width) + 1)));
        }
        TRY(statement.Step());
        const int inserted = sqlite3_changes(sqlite3_db_handle(statement.get()));
        if (fresh_only && static_cast<size_t>(inserted) < together) return false;
      }
    }
    return RowStore::InsertMany(rows, fresh_only);
  }

  // The row goes in with zeros in the long value's place; then the bytes go over them in pieces.
  // SQLite writes the zeros of a binary value to the pages without building them in memory if no
  // later column has bytes. It has no such zeros for a text, which it must store as a text: it is
  // given zeros that take no memory, and holds the value once, in the row's record that it builds.
  Status Insert(const Row& row, const LongValue& long_value) override {
    const uint64_t size = long_value.bytes->size();
    if (size > INT_MAX) return RowStore::Insert(row, long_value);  // which SQLite refuses
    const bool text = IsText(row[long_value.position]);
    std::optional<UnwrittenZeros> zeros;  // bound until the statement is given back
    if (text && !zeros.emplace(size).ok()) return RowStore::Insert(row, long_value);
    Bridge::Lease statement = TRY(Bridge::Write(session_, insert_));
    TRY(BindAll(statement, row));
    const int parameter = static_cast<int>(long_value.position) + 1;
    TRY(statement.Check(text ? sqlite3_bind_text64(statement.get(), parameter, zeros->data(), size,
                                                   SQLITE_STATIC, SQLITE_UTF8)
                             : sqlite3_bind_zeroblob64(statement.get(), parameter, size)));
    TRY(statement.Step());
    sqlite3* const db = sqlite3_db_handle(statement.get());
    const std::string column = PhysicalName(table_->columns[long_value.position]);
    sqlite3_blob* opened = nullptr;
    const int result = sqlite3_blob_open(db, "main", name_.c_str(), column.c_str(),
                                         sqlite3_last_insert_rowid(db), /*flags=*/1, &opened);
    std::unique_ptr<sqlite3_blob, CloseBlob> blob(opened);
    TRY(statement.Check(result));
    std::string piece;
    for (uint64_t offset = 0; offset < size; offset += piece.size()) {
      piece.resize(std::min<uint64_t>(kLongPiece, size - offset));
      TRY(long_value.bytes->Read(offset, piece));
      TRY(statement.Check(sqlite3_blob_write(
          blob.get(), piece.data(), static_cast<int>(piece.size()), static_cast<int>(offset))));
    }
    return statement.Check(sqlite3_blob_close(blob.release()));
  }

  Result<bool> InsertNew(const Row& row) override {
    Bridge::Lease statement = TRY(Bridge::Write(session_, insert_new_, BindingOf(row)));
    TRY(BindAll(statement, row, rooms_));
    TRY(statement.Step());
    return sqlite3_changes(sqlite3_db_handle(statement.get())) > 0;
  }

  // Only what differs is set, so that SQLite leaves the other columns' indexes alone.
  Result<RowId> Update(RowId id, const Row& before, const Row& after) override {
    std::string sql;
    std::vector<const Value*> values;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] == before[i]) continue;
      sql += sql.empty() ? Concat("UPDATE ", name_, " SET ") : ",";
      sql += PhysicalName(table_->columns[i]) + "=?";
      values.push_back(&after[i]);
    }
    if (values.empty()) return id;

    Bridge::Lease statement = TRY(Bridge::Write(session_, sql + " WHERE rowid=?"));
    int parameter = 0;
    for (const Value* value : values) TRY(Bind(statement, ++parameter, *value));
    sqlite3_bind_int64(statement.get(), ++parameter, id);
    TRY(statement.Step());
    return row_id_column_ ? StoredInteger(after[*row_id_column_]) : id;
  }

  Status Delete(RowId id) override {
    Bridge::Lease statement = TRY(Bridge::Write(session_, delete_));
    sqlite3_bind_int64(statement.get(), 1, id);
    return statement.Step().status();
  }

 private:
  // The inserts have a parameter for each column. A row that fills them all leaves nothing of the
  // last one bound; a row of another size is bound as any other statement is, with the rest
  // unbound, so that no value of an earlier row can stand in.
  Bridge::Binding BindingOf(const Row& row) const {
    return row.size() == table_->columns.size() ? Bridge::Binding::kEvery : Bridge::Binding::kSome;
  }

  // The most parameters that a statement of InsertMany has, of which SQLite's limit is asked once.
  Result<size_t> ParameterLimit() {
    if (parameter_limit_ != 0) return parameter_limit_;
    const Bridge::Lease statement = TRY(Bridge::Write(session_, insert_, Bridge::Binding::kEvery));
    const int limit =
        sqlite3_limit(sqlite3_db_handle(statement.get()), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    parameter_limit_ = std::min(kMostParametersTogether, static_cast<size_t>(limit));
    return parameter_limit_;
  }

  Session& session_;
  TableDefPtr table_;
  std::string name_;
  std::optional<size_t> row_id_column_;
  std::string read_;
  std::string insert_;
  std::string insert_new_;
  std::array<std::string, kRowsTogether.size()> inserts_together_;  // of those rows
  std::array<std::string, kRowsTogether.size()> inserts_new_together_;
  size_t parameter_limit_ = 0;  // 0 until ParameterLimit asks SQLite
  std::string delete_;
  std::map<uint32_t, std::string> find_;  // by index id
  // The stored forms that an insert made for its row, which SQLite reads until the next one.
  std::vector<std::string> rooms_;
};

}  // namespace

std::unique_ptr<RowStore> MakeSqliteStore(Session& session, TableDefPtr table) {
  return std::make_unique<SqliteStore>(session, std::move(table));
}

Status RowStore::Insert(const Row& row, const LongValue& long_value) {
  Row whole = row;
  std::string& bytes = whole[long_value.position].mutable_bytes();
  bytes.resize(long_value.bytes->size());
  TRY(long_value.bytes->Read(0, bytes));
  return Insert(whole);
}

Row KeyOf(const Row& row, const std::vector<size_t>& positions) {
  Row key;
  for (const size_t position : positions) {
    if (row[position].is_null()) return {};
    key.push_back(row[position]);
  }
  return key;
}

}  // namespace dbserver
