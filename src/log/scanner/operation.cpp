/*
 * Keeps definitions in hash maps by number, and the values of the current record in lists that
 * point into them. Tables are also reached through a queue and a last-found slot, which hold raw
 * pointers to map elements. These survive rehashing but not erasure, so LogOpRemoveTable clears
 * them before it erases. Bytes made for one record come from a pool that begins in first_chunk_
 * and is emptied between records.
 */
#include "log/scanner/operation.h"

#include <algorithm>
#include <utility>

namespace admintool {
namespace {

// Most records fit into this, and so allocate nothing.
constexpr size_t kFirstChunkSize = 32 * 1024;

template <typename Map>
typename Map::mapped_type* Find(Map& definitions, uint32_t number) {
  const auto found = definitions.find(number);
  return found == definitions.end() ? nullptr : &found->second;
}

}  // namespace

uint32_t a_val_list::blob_col_count() const {
  return static_cast<uint32_t>(
      std::count_if(begin(), end(), [](const a_column_value& value) { return value.is_blob; }));
}

a_column_value& a_val_list::LogOpAddValue(const a_log_table& table, uint32_t column_nbr) {
  // The index grows to the whole table at once: column 5 of an 8-column table gives 8 places.
  // `column_nbr` must be below that column count.
  if (column_nbr >= places_.size()) places_.resize(table.column_list.size());
  places_[column_nbr] = count();
  a_column_value& value = values_.emplace_back();
  value.cd = &table.column_list[column_nbr];
  value.td = &table;
  return value;
}

a_log_operation::a_log_operation()
    : first_chunk_(new char[kFirstChunkSize]), op_mem_(first_chunk_.get(), kFirstChunkSize) {}

a_log_table& a_log_operation::LogOpAddTable(a_log_table table) {
  const a_table_id tid = table.tid;
  LogOpRemoveTable(tid);
  table.co_replicate = !table.article_list.empty();
  // With the room made first, the insert below cannot run out of memory once the table is in the
  // map.
  table_queue_.reserve(table_queue_.size() + 1);
  a_log_table& added = tables_[tid] = std::move(table);
  table_queue_.insert(table_queue_.begin(), &added);
  return added;
}

a_log_proc& a_log_operation::LogOpAddProcedure(a_log_proc procedure) {
  // A known procedure is overwritten in place, so references to it stay valid, unlike those to a
  // replaced table.
  a_log_proc& added = procedures_[procedure.pid];
  return added = std::move(procedure);
}

a_log_class& a_log_operation::LogOpAddClass(a_log_class definition) {
  a_log_class& added = classes_[definition.class_id];
  return added = std::move(definition);
}

a_log_table* a_log_operation::FindTable(a_table_id tid) { return last_found_ = Find(tables_, tid); }

a_log_proc* a_log_operation::LogOpFindProcedure(a_proc_id pid) { return Find(procedures_, pid); }

a_log_class* a_log_operation::LogOpFindClass(a_class_id class_id) {
  return Find(classes_, class_id);
}

void a_log_operation::LogOpRemoveTable(a_table_id tid) {
  a_log_table* table = LogOpFindTable(tid);
  if (table == nullptr) return;
  if (td == table) td = nullptr;
  if (last_found_ == table) last_found_ = nullptr;
  std::erase(table_queue_, table);
  tables_.erase(tid);
}

char* a_log_operation::LogOpMemAlloc(size_t size) {
  op_mem_used_ = true;
  return static_cast<char*>(op_mem_.allocate(std::max<size_t>(size, 1), alignof(uint64_t)));
}

std::string_view a_log_operation::LogOpMemCopy(std::string_view bytes) {
  char* copy = LogOpMemAlloc(bytes.size() + 1);
  // The inner call returns the number of bytes copied: for "abc" the terminator goes to index 3,
  // and the view keeps length 3.
  copy[bytes.copy(copy, bytes.size())] = '\0';
  return {copy, bytes.size()};
}

void a_log_operation::ReleaseMemory() {
  op_mem_used_ = false;
  op_mem_.release();
}

}  // namespace admintool
