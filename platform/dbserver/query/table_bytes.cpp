#include "dbserver/query/table_bytes.h"

#include <climits>

namespace dbserver {

TableBytes::TableBytes(Session& session, const Bridge::Lease& rows, const PieceColumn& column)
    : session_(session), rows_(rows), column_(column) {}

TableBytes::~TableBytes() { sqlite3_blob_close(blob_); }

bool TableBytes::Open(int64_t row_id) {
  size_ = 0;
  // Moving an open handle to another row costs far less than opening one.
  int result = SQLITE_ERROR;
  if (blob_ != nullptr) {
    result = sqlite3_blob_reopen(blob_, row_id);
  } else {
    sqlite3* const db = sqlite3_db_handle(rows_.get());
    result = sqlite3_blob_open(db, "main", column_.table.c_str(), column_.name.c_str(), row_id,
                               /*flags=*/0, &blob_);
  }
  if (result != SQLITE_OK) {
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    return false;
  }
  size_ = static_cast<uint64_t>(sqlite3_blob_bytes(blob_));
  return true;
}

Status TableBytes::Read(uint64_t offset, std::span<char> into) {
  if (into.empty()) return {};
  if (blob_ == nullptr || offset + into.size() > size_ || into.size() > INT_MAX) {
    return Fail(Code::kIoError, "A long value was read beyond its end.");
  }
  return rows_.Check(sqlite3_blob_read(blob_, into.data(), static_cast<int>(into.size()),
                                       static_cast<int>(offset)));
}

Result<sqlite3_value*> TableBytes::Whole(int64_t row_id) {
  if (!whole_) {
    whole_.emplace(TRY(Bridge::Read(
        session_, Concat("SELECT ", column_.name, " FROM ", column_.table, " WHERE rowid=?1"))));
  }
  sqlite3_stmt* const statement = whole_->get();
  sqlite3_reset(statement);
  TRY(whole_->Check(sqlite3_bind_int64(statement, 1, row_id)));
  if (!TRY(whole_->Step())) return Fail(Code::kIoError, "A row of the result has gone.");
  return sqlite3_column_value(statement, 0);
}

}  // namespace dbserver
