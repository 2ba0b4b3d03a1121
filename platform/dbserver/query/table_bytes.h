// The bytes of one long column of a stored table, read row by row in pieces, so that a long value
// is never built whole. It reads on the connection of the statement whose rows name the row ids,
// while that statement runs, and so sees what the statement sees.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>

#include "dbserver/query/bridge.h"
#include "dbserver/query/plan.h"

namespace dbserver {

class TableBytes {
 public:
  // `rows` and `column` outlive it.
  TableBytes(Session& session, const Bridge::Lease& rows, const PieceColumn& column);
  TableBytes(const TableBytes&) = delete;
  TableBytes& operator=(const TableBytes&) = delete;
  ~TableBytes();

  // Moves to the value of the row; false if it cannot be read in pieces, as for a number that was
  // stored in the column before its type became a long one.
  bool Open(int64_t row_id);
  // Of the value that Open moved to.
  uint64_t size() const { return size_; }
  Status Read(uint64_t offset, std::span<char> into);

  // The stored value of the row, as the query would have given it; valid until the next call.
  Result<sqlite3_value*> Whole(int64_t row_id);

 private:
  Session& session_;
  const Bridge::Lease& rows_;
  const PieceColumn& column_;
  sqlite3_blob* blob_ = nullptr;
  uint64_t size_ = 0;
  std::optional<Bridge::Lease> whole_;
};

}  // namespace dbserver
