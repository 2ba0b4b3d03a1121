// Reads the parts of a row record into the operation model.
#pragma once

#include <array>
#include <cstdint>

#include "log/scanner/records/row_skip.h"
#include "log/scanner/scan_state.h"

namespace admintool {

// A bit for each of a number of values, the first in the top bit; set when the value is there.
class PresenceBits {
 public:
  PresenceBits(a_readlog_info& scan, size_t count);

  PresenceBits(const PresenceBits&) = delete;
  PresenceBits& operator=(const PresenceBits&) = delete;

  bool Next() {
    const size_t index = next_++;
    return (bytes_[index / 8] & (0x80 >> index % 8)) != 0;
  }

 private:
  std::array<uint8_t, 32> inline_bytes_;  // enough for most rows; the others take operation memory
  uint8_t* bytes_;
  size_t next_ = 0;
};

// One row operation on the record's table, which becomes the operation's. Leaves with kScanCorrupt
// when the record has no connection or its table is not defined.
//
// The values are read over, with all their checks, and the lists left empty, when nobody is to see
// them: the table is not selected, or the back-end does not want them for this row.
class a_log_cursor {
 public:
  explicit a_log_cursor(a_readlog_info& scan);

  // For a record of the current connection whose table is `table`, where the back-end has been
  // asked about the row already: `skips_values` as the other constructor works it out.
  a_log_cursor(a_readlog_info& scan, a_log_table& table, bool skips_values);

  const a_log_table& table() const { return table_; }

  // What the operation means for each of the table's articles.
  void RL_ReadArticles();

  void RL_ReadRow(a_val_list& list, a_val_id val_id);

  // The key; the whole row with `all_cols` and when the table is logged that way.
  void RL_ReadIdentity(a_val_list& list, a_val_id val_id, bool all_cols);

  void RL_ReadModCols(bool is_widetable, a_val_list& list, a_val_id val_id);

  // Reads over `header` bytes, the articles and the row of an insert whose values are skipped,
  // when all of it lies in `bytes`, what the stream has InPage, and passes every check that
  // reading it the long way makes. Otherwise it reads and changes nothing, and gives false. `row`
  // is ShapesOf the table, and `reported` the scan's ReportedLength.
  bool PassInsertInPage(ByteView bytes, size_t header, const RowShapes& row, uint32_t reported);

  // Drops the long values, once the back-end has seen them.
  void RL_FiniCursor() {
    if (!scan_.recovering) scan_.connections.admin().destroyAllBlobs();
  }

 private:
  template <typename Entry>
  void ReadChanges(a_val_list& list, a_val_id val_id);
  void ReadValue(a_val_list& list, uint32_t column_nbr, a_val_id val_id, bool is_null);
  void SkipBadPartitionCode(a_redo_pos code_position);

  a_readlog_info& scan_;
  a_log_table& table_;
  bool skips_values_;
};

}  // namespace admintool
