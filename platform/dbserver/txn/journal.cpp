#include "dbserver/txn/journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace dbserver {
namespace {

std::string Quoted(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) quoted.append(c == '"' ? 2 : 1, c);
  return quoted + '"';
}

Status OutOfMemory() { return Fail(Code::kOutOfMemory, "The server is out of memory."); }

}  // namespace

void FreeValue::operator()(sqlite3_value* value) const { sqlite3_value_free(value); }

uint32_t RowCopier::TableNumber(const char* name) {
  // Asked for every row that a statement changes, mostly for the table of the row before.
  if (recent_ < tables_.size() && std::strcmp(tables_[recent_].name.c_str(), name) == 0) {
    return recent_;
  }
  const auto found = std::ranges::find(tables_, std::string_view(name), &Table::name);
  recent_ = static_cast<uint32_t>(found - tables_.begin());
  if (found == tables_.end()) tables_.push_back({name});
  return recent_;
}

void RowCopier::ForgetStatements() {
  for (Table& table : tables_) table = {std::move(table.name)};
}

Result<RowCopier::Table*> RowCopier::Prepared(uint32_t number) {
  Table& table = tables_[number];
  if (table.insert) return &table;

  const std::string name = Quoted(table.name);
  table.select = TRY(handle_.Prepare("SELECT * FROM " + name + " WHERE rowid = ?"));
  table.erase = TRY(handle_.Prepare("DELETE FROM " + name + " WHERE rowid = ?"));
  std::string columns = "rowid";
  std::string values = "?";
  for (int i = 0; i < sqlite3_column_count(table.select.get()); ++i) {
    const char* column = sqlite3_column_name(table.select.get(), i);
    if (column == nullptr) return OutOfMemory();
    columns += ',' + Quoted(column);
    values += ",?";
  }
  table.insert =
      TRY(handle_.Prepare(Concat("INSERT INTO ", name, '(', columns, ") VALUES(", values, ')')));
  return &table;
}

Result<RowImage> RowCopier::Read(RowKey key) {
  sqlite3_stmt* select = TRY(Prepared(key.table))->select.get();
  sqlite3_bind_int64(select, 1, key.rowid);
  const int step = sqlite3_step(select);
  Status status = step == SQLITE_ROW || step == SQLITE_DONE ? Status() : handle_.LastError();
  RowImage image;
  for (int i = 0; step == SQLITE_ROW && i < sqlite3_column_count(select); ++i) {
    if (!image.emplace_back(sqlite3_value_dup(sqlite3_column_value(select, i)))) {
      status = OutOfMemory();
    }
  }
  sqlite3_reset(select);
  if (!status.ok()) return status;
  return image;
}

Status RowCopier::Delete(RowKey key) {
  sqlite3_stmt* erase = TRY(Prepared(key.table))->erase.get();
  sqlite3_bind_int64(erase, 1, key.rowid);
  return handle_.Run(erase);
}

Status RowCopier::Insert(RowKey key, const RowImage& image) {
  sqlite3_stmt* insert = TRY(Prepared(key.table))->insert.get();
  int position = 1;
  sqlite3_bind_int64(insert, position, key.rowid);
  for (const auto& value : image) {
    if (sqlite3_bind_value(insert, ++position, value.get()) != SQLITE_OK) {
      return handle_.LastError();
    }
  }
  return handle_.Run(insert);
}

void Journal::Touch(RowKey key) {
  const bool extends = !empty() && runs_.back().last.table == key.table && key.rowid != INT64_MIN &&
                       runs_.back().last.rowid == key.rowid - 1;
  const Run run{size() + 1, key};
  if (extends) {
    runs_.back() = run;
  } else {
    runs_.push_back(run);
  }
}

std::set<RowKey> Journal::KeysBetween(size_t start, size_t end) const {
  std::set<RowKey> keys;
  auto run = std::ranges::upper_bound(runs_, start, {}, &Run::end);
  for (size_t touch = start; touch < end; ++touch) {
    if (touch == run->end) ++run;
    keys.insert({run->last.table, run->last.rowid - static_cast<int64_t>(run->end - 1 - touch)});
  }
  return keys;
}

Status Journal::Seal(RowCopier& rows) {
  const size_t start = segments_.empty() ? 0 : segments_.back().end;
  if (start == size()) return {};

  const std::set<RowKey> keys = KeysBetween(start, size());
  Segment segment{size()};
  for (const RowKey key : keys) segment.rows.emplace_back(key, TRY(rows.Read(key)));
  sealed_rows_.insert(keys.begin(), keys.end());
  segments_.push_back(std::move(segment));
  return {};
}

bool Journal::SealedAt(size_t size) const {
  return size == 0 || std::ranges::binary_search(segments_, size, {}, &Segment::end);
}

// All old rows go before any new one comes, so that keys may have moved between rows.
Status Journal::Replay(RowCopier& rows) const {
  if (!SealedAt(size())) return Fail(Code::kInternal, "Uncommitted changes could not be kept.");
  for (const Segment& segment : segments_) {
    for (const auto& [key, image] : segment.rows) TRY(rows.Delete(key));
    for (const auto& [key, image] : segment.rows) {
      if (!image.empty()) TRY(rows.Insert(key, image));
    }
  }
  return {};
}

void Journal::Truncate(size_t size) {
  const auto kept =
      size == 0 ? runs_.begin() : std::ranges::lower_bound(runs_, size, {}, &Run::end) + 1;
  runs_.erase(kept, runs_.end());
  if (!empty()) {
    runs_.back().last.rowid -= static_cast<int64_t>(runs_.back().end - size);
    runs_.back().end = size;
  }
  if (segments_.empty() || segments_.back().end <= size) return;

  while (!segments_.empty() && segments_.back().end > size) segments_.pop_back();
  sealed_rows_ = KeysBetween(0, segments_.empty() ? 0 : segments_.back().end);
}

}  // namespace dbserver
