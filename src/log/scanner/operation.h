// The operation model: what a back-end sees of the log. It holds the tables, procedures and classes
// defined so far and the values of the record being replayed.
//
// A definition lasts until another of its number replaces it. `td`, the value lists and operation
// memory last for one record.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/containers/set.h"
#include "base/types.h"
#include "storage/log_records.h"

namespace admintool {

class Article;

// A value or a name. It refers to bytes that belong to someone else.
struct a_log_value {
  std::string_view data;
  const char* nchar_charset = nullptr;  // the charset label of a national-character value
  uint32_t bitstr_bitlength = 0;
  bool needs_quotes = false;
  bool binary = false;
  bool identifier = false;
  bool is_null = true;
};

inline a_log_value LogOpValueInitRef(std::string_view bytes) {
  return {.data = bytes, .is_null = false};
}

// A value with its own, terminated copy of the bytes.
class OwnedLogValue : public a_log_value {
 public:
  OwnedLogValue() = default;
  explicit OwnedLogValue(const a_log_value& value) { *this = value; }
  OwnedLogValue(const OwnedLogValue& other) : a_log_value(other) { *this = other; }

  OwnedLogValue& operator=(const OwnedLogValue& other) {
    if (this != &other) *this = static_cast<const a_log_value&>(other);
    return *this;
  }

  OwnedLogValue& operator=(const a_log_value& value) {
    bytes_ = value.data;
    a_log_value::operator=(value);
    data = bytes_;
    return *this;
  }

  // As assigning a_log_value{}, which each row does to every article's partition values.
  void Clear() {
    bytes_.clear();
    a_log_value::operator=({});
    data = bytes_;
  }

 private:
  std::string bytes_;
};

struct a_domain_def {
  a_domain domain_id = DOMAIN_ANY;
  uint16_t length = 0;  // as declared; for a decimal, its precision and scale read as one number
  uint8_t precision = 0;
  uint8_t scale = 0;
};

struct a_log_column {
  uint32_t column_nbr = 0;
  OwnedLogValue column_name;
  const char* nchar_charset = nullptr;
  uint32_t maxlength = 0;       // as declared
  uint32_t max_col_length = 0;  // the most bytes that the log may hold for a value
  a_domain_def domain;
  bool where = false;  // a key column; all are when the table has no key
  bool is_binary = false;
  bool needs_quotes = false;
  bool magic_timestamp = false;
  bool is_blob = false;
  bool nullable = false;
  bool included_in_sync = false;
  bool char_len_semantics = false;
};

// One step of reading over a row's values without looking at its columns: a column, or a run of
// columns that are never null and always take the same number of bytes.
struct a_value_shape {
  enum Kind : uint8_t {
    kFixed,    // `size` bytes
    kString,   // a length-prefixed string of at most `max_length` bytes
    kDecimal,  // a digit count, the exponent and sign, and the digits
    kUuid,     // a length-prefixed string of 16 bytes
    kOther,    // only the long way reads it
  };
  uint32_t max_length = 0;
  uint32_t size = 0;
  // Of a column that may be null, the byte of the presence bits that holds its bit, and the bit.
  uint32_t presence_byte = 0;
  uint8_t presence_mask = 0;  // 0 for a column that is never null
  Kind kind = kOther;
};

struct a_log_article {
  bool HasColumn(uint32_t column_nbr) const { return SetIsElement(column_set.get(), column_nbr); }

  a_pub_id pub_id = 0;
  SetPtr column_set;
  OwnedLogValue where;  // these two are null when the article has none
  OwnedLogValue sub_by;

  // Set anew for each row operation. A back-end may use `type` and `dirty` as it goes.
  PartitionCode type = kPartitionNone;
  OwnedLogValue part_result;
  OwnedLogValue old_part_result;
  bool dirty = false;
};

struct a_log_table {
  a_table_id tid = 0;
  OwnedLogValue table_name;
  OwnedLogValue creator_name;
  std::vector<a_log_article> article_list;
  std::vector<a_log_column> column_list;  // by column number
  a_redo_pos def_pos = 0;
  Article* syncArticle = nullptr;
  bool primary_key = false;
  bool dv_replicate = false;  // replicated to the replication server
  bool co_replicate = false;  // has an article
  bool include_table = true;  // selected by the table filter

  // How the log holds the table's rows.
  std::vector<uint32_t> log_index;  // the key columns, in key order
  uint32_t num_null_cols = 0;
  bool log_all_columns = false;             // the whole old row stands in for the key
  std::vector<a_value_shape> value_shapes;  // in column order, when the log defined the table
  size_t shaped_columns = 0;                // the columns that value_shapes was made from
};

struct a_log_parm {
  uint32_t parm_id = 0;
  OwnedLogValue parm_name;
  a_domain parm_type = DOMAIN_ANY;
};

struct a_log_proc {
  a_proc_id pid = 0;
  OwnedLogValue proc_name;
  OwnedLogValue creator_name;
  std::vector<a_log_parm> parm_list;
  bool rep_func = false;
};

struct a_log_class {
  a_class_id class_id = 0;
  OwnedLogValue class_desc;
  a_redo_pos def_pos = 0;
};

enum a_val_id : uint8_t { VAL_UNDEFINED = 0, VAL_NEW = 1, VAL_OLD = 2, VAL_VERIFY = 3 };

inline constexpr int32_t kNoBlob = -1;

struct a_column_value {
  const a_log_column* cd = nullptr;
  const a_log_table* td = nullptr;
  a_log_value data;           // of a long value, only `is_null` and the bit length
  int32_t blob_id = kNoBlob;  // the address of a long value's store
  a_val_id val_id = VAL_UNDEFINED;
  bool is_blob = false;
};

// Values of one table's columns, at most one for each, in the order in which the log has them.
class a_val_list {
 public:
  uint32_t count() const { return static_cast<uint32_t>(values_.size()); }
  bool empty() const { return values_.empty(); }
  uint32_t blob_col_count() const;

  auto begin() { return values_.begin(); }
  auto end() { return values_.end(); }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

  // Null when the list has no value for the column.
  const a_column_value* Find(uint32_t column_nbr) const {
    if (column_nbr >= places_.size() || places_[column_nbr] >= count()) return nullptr;
    const a_column_value& value = values_[places_[column_nbr]];
    return value.cd->column_nbr == column_nbr ? &value : nullptr;
  }
  a_column_value* Find(uint32_t column_nbr) {
    return const_cast<a_column_value*>(static_cast<const a_val_list*>(this)->Find(column_nbr));
  }

  // The column must have no value yet. Earlier values may move.
  a_column_value& LogOpAddValue(const a_log_table& table, uint32_t column_nbr);
  void LogOpRemoveValues() { values_.clear(); }

 private:
  std::vector<a_column_value> values_;
  std::vector<uint32_t> places_;  // by column; never cleared, since Find checks what it is told
};

struct a_parm_value {
  const a_log_parm* ppd = nullptr;
  const a_log_proc* pd = nullptr;
  a_log_value data;
};

class a_log_operation {
 public:
  a_log_operation();

  // Each replaces the definition of the same number. A table becomes the first of the queue.
  a_log_table& LogOpAddTable(a_log_table table);
  a_log_proc& LogOpAddProcedure(a_log_proc procedure);
  a_log_class& LogOpAddClass(a_log_class definition);

  // Null when the number is unknown.
  a_log_table* LogOpFindTable(a_table_id tid) {
    return last_found_ != nullptr && last_found_->tid == tid ? last_found_ : FindTable(tid);
  }
  a_log_proc* LogOpFindProcedure(a_proc_id pid);
  a_log_class* LogOpFindClass(a_class_id class_id);

  void LogOpRemoveTable(a_table_id tid);
  void LogOpRemoveProcedure(a_proc_id pid) { procedures_.erase(pid); }
  void LogOpRemoveClass(a_class_id class_id) { classes_.erase(class_id); }

  // All known tables, the newest definition first.
  const std::vector<a_log_table*>& table_queue() const { return table_queue_; }

  // Operation memory, aligned for any integer, and a terminated copy of bytes in it.
  char* LogOpMemAlloc(size_t size);
  std::string_view LogOpMemCopy(std::string_view bytes);

  // Empties the value lists and takes back all operation memory. Inline, as every record does it.
  void LogOpMemReset() {
    new_val_list.LogOpRemoveValues();
    orig_val_list.LogOpRemoveValues();
    verify_val_list.LogOpRemoveValues();
    parm_val_list.clear();
    // Most records take none, and a release is not free.
    if (op_mem_used_) ReleaseMemory();
  }

  a_log_table* td = nullptr;  // the table of the row operation
  a_val_list new_val_list;    // an inserted row, or the changed columns
  a_val_list orig_val_list;   // the key, or the whole old row
  a_val_list verify_val_list;
  std::vector<a_parm_value> parm_val_list;

 private:
  void ReleaseMemory();
  a_log_table* FindTable(a_table_id tid);

  std::unordered_map<a_table_id, a_log_table> tables_;
  a_log_table* last_found_ = nullptr;  // rows come in runs of one table
  std::vector<a_log_table*> table_queue_;
  std::unordered_map<a_proc_id, a_log_proc> procedures_;
  std::unordered_map<a_class_id, a_log_class> classes_;
  std::unique_ptr<char[]> first_chunk_;
  std::pmr::monotonic_buffer_resource op_mem_;
  bool op_mem_used_ = false;  // since the last reset
};

}  // namespace admintool
