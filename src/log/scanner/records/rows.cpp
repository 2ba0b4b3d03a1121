#include "log/scanner/records/rows.h"

#include <utility>
#include <vector>

#include "log/scanner/records/definitions.h"
#include "log/scanner/records/domains.h"
#include "log/scanner/records/row_skip.h"
#include "log/scanner/records/strings.h"
#include "log/scanner/records/values.h"

namespace admintool {
namespace {

a_log_table& TableOfRecord(a_readlog_info& scan) {
  scan.connections.Require();
  a_log_table* table = RL_FindTable(scan, scan.curr_table());
  if (table == nullptr) suicide(kScanCorrupt);
  return *table;
}

// A value that is null was cleared already: only a partition value read from the log is not.
void ClearPartition(a_log_article& article) {
  article.type = kPartitionNone;
  if (!article.part_result.is_null) article.part_result.Clear();
  if (!article.old_part_result.is_null) article.old_part_result.Clear();
}

a_log_value ReadPartitionValue(a_readlog_info& scan) {
  return LogOpValueInitRef(ReadString(scan, DOMAIN_VARCHAR).data);
}

}  // namespace

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the bytes are read before they are used
PresenceBits::PresenceBits(a_readlog_info& scan, size_t count) {
  const size_t size = (count + 7) / 8;
  bytes_ = size <= inline_bytes_.size()
               ? inline_bytes_.data()
               : reinterpret_cast<uint8_t*>(scan.operation.LogOpMemAlloc(size));
  scan.stream.RL_Read(bytes_, size);
}

// A trace or a recovery trial goes the whole way.
a_log_cursor::a_log_cursor(a_readlog_info& scan)
    : scan_(scan),
      table_(TableOfRecord(scan)),
      skips_values_(!scan.recovering && !scan.sinfo.debug &&
                    (!table_.include_table || !scan.back_end().LogWantsRowValues())) {
  scan.operation.td = &table_;
}

a_log_cursor::a_log_cursor(a_readlog_info& scan, a_log_table& table, bool skips_values)
    : scan_(scan), table_(table), skips_values_(skips_values) {
  scan.operation.td = &table_;
}

bool a_log_cursor::PassInsertInPage(ByteView bytes, size_t header, const RowShapes& row,
                                    uint32_t reported) {
  if (!skips_values_) return false;
  a_log_article* const articles = table_.article_list.data();
  const size_t count = table_.article_list.size();
  if (bytes.size() < header + count) return false;
  const uint8_t* const codes = bytes.data() + header;
  for (size_t index = 0; index < count; ++index) {
    // A partition value takes the long way.
    const uint8_t code = codes[index];
    if (code > kPartitionChanges || (code != kPartitionNone && !articles[index].sub_by.is_null)) {
      return false;
    }
  }
  const uint8_t* const start = codes + count;
  const uint8_t* const end = PassRow(row, start, bytes.data() + bytes.size(), reported);
  if (end == nullptr) return false;

  for (size_t index = 0; index < count; ++index) {
    ClearPartition(articles[index]);
    articles[index].type = static_cast<PartitionCode>(codes[index]);
  }
  scan_.stream.Take(static_cast<size_t>(end - bytes.data()));
  return true;
}

void a_log_cursor::RL_ReadArticles() {
  for (a_log_article& article : table_.article_list) {
    ClearPartition(article);
    const a_redo_pos code_position = scan_.position();
    const uint8_t code = scan_.reader.RL_ReadChar();
    if (code > kPartitionChanges) return SkipBadPartitionCode(code_position);
    article.type = static_cast<PartitionCode>(code);
    if (article.sub_by.is_null || code == kPartitionNone) continue;
    if (code == kPartitionLeaves || code == kPartitionChanges) {
      article.old_part_result = ReadPartitionValue(scan_);
    }
    if (code != kPartitionLeaves) article.part_result = ReadPartitionValue(scan_);
  }
}

// Someone who is debugging a log gets to see the row as if the table had no articles.
void a_log_cursor::SkipBadPartitionCode(a_redo_pos code_position) {
  scan_.Error(msg::kLogBadPartitionCode, table_.tid, scan_.Position(scan_.op_pos));
  if (!scan_.sinfo.debug || scan_.recovering) suicide(kScanCorrupt);
  for (a_log_article& article : table_.article_list) ClearPartition(article);
  scan_.stream.RL_SetRedoPosition(code_position);
}

void a_log_cursor::RL_ReadRow(a_val_list& list, a_val_id val_id) {
  if (skips_values_ && SkipRowInPage(scan_, table_)) return;
  PresenceBits present(scan_, table_.num_null_cols);
  for (const a_log_column& column : table_.column_list) {
    ReadValue(list, column.column_nbr, val_id, column.nullable && !present.Next());
  }
}

void a_log_cursor::RL_ReadIdentity(a_val_list& list, a_val_id val_id, bool all_cols) {
  if (all_cols || table_.log_all_columns ||
      (scan_.recovering && scan_.trial.replicated_tables.contains(table_.tid))) {
    return RL_ReadRow(list, val_id);
  }
  for (const uint32_t column_nbr : table_.log_index) {
    if (skips_values_) {
      SkipColumnValue(scan_, table_.column_list[column_nbr], false);
      continue;
    }
    a_column_value& value = list.LogOpAddValue(table_, column_nbr);
    value.val_id = val_id;
    ReadColumnValue(scan_, value);
  }
}

void a_log_cursor::RL_ReadModCols(bool is_widetable, a_val_list& list, a_val_id val_id) {
  if (is_widetable) {
    ReadChanges<uint32_t>(list, val_id);
  } else {
    ReadChanges<uint16_t>(list, val_id);
  }
}

template <typename Entry>
void a_log_cursor::ReadChanges(a_val_list& list, a_val_id val_id) {
  using Bits = log_format::ChangedColumn<Entry>;
  std::vector<uint8_t> skipped(skips_values_ ? table_.column_list.size() : 0);
  Entry entry = 0;
  while ((entry & Bits::kIsLast) == 0) {
    entry = scan_.reader.Read<Entry>();
    const uint32_t column_nbr = entry & Bits::kIndexMask;
    CheckColumnNumber(scan_, table_, column_nbr);
    const bool twice = skips_values_ ? std::exchange(skipped[column_nbr], 1) != 0
                                     : list.Find(column_nbr) != nullptr;
    if (twice) suicide(kScanCorrupt);
    ReadValue(list, column_nbr, val_id, (entry & Bits::kIsNull) != 0);
  }
}

void a_log_cursor::ReadValue(a_val_list& list, uint32_t column_nbr, a_val_id val_id, bool is_null) {
  const a_log_column& column = table_.column_list[column_nbr];
  const bool is_blob = scan_.sinfo.check_datatype && scan_.settings.process_blobs &&
                       column.max_col_length > log_format::kMaxShortColumnLength &&
                       IsString(column.domain.domain_id);
  if (skips_values_) {
    if (!is_null) SkipColumnValue(scan_, column, is_blob);
    return;
  }
  a_column_value& value = list.LogOpAddValue(table_, column_nbr);
  value.val_id = val_id;
  value.is_blob = is_blob;
  if (!is_null) ReadColumnValue(scan_, value);
}

}  // namespace admintool
