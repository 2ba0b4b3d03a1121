// A client's cursor.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dbserver/engine/client_session.h"
#include "dbserver/engine/frame.h"
#include "dbserver/rows/table.h"

namespace dbserver {

class SpooledCursor final : public Cursor {
 public:
  // `insert` is the statement of a cursor that is only for Put.
  SpooledCursor(Session& session, std::string_view name, std::vector<ResultSet> results,
                Prepared insert = nullptr);
  ~SpooledCursor() override;

  const std::vector<Column>& columns() const override;
  int64_t row_count() const override;
  Result<const Row*> Read(int64_t index) override;
  Result<std::span<const ValueView>> View(int64_t index) override {
    return ViewHeads(index, SIZE_MAX);
  }
  Result<std::span<const ValueView>> ViewHeads(int64_t index, size_t head) override;
  Result<PlainRows> ViewPlainRows(int64_t first, size_t most) override;
  Result<std::string_view> ReadPiece(int64_t index, size_t column, uint64_t offset,
                                     size_t room) override;
  bool Resume() override;
  void SetCurrent(int64_t index) override { current_ = index; }
  Status Update(int64_t index, std::span<const Value> values) override;
  Status Delete(int64_t index) override;
  Status Put(std::span<const Value> values, size_t rows) override;

  // For WHERE CURRENT OF. `table` must be the cursor's.
  Result<RowId> CurrentRow(Table& table);
  Status UpdateCurrent(Table& table, Assignments given) { return Update(table, current_, given); }
  Status DeleteCurrent(Table& table) { return Delete(table, current_); }

 private:
  const ResultSet* result() const { return set_ < results_.size() ? &results_[set_] : nullptr; }
  Result<const ResultBase*> Base() const;
  // The values of a spooled row that are not the cursor's columns, after those.
  size_t HiddenColumns() const;
  Result<std::vector<size_t>> Positions(size_t values) const;
  Status Change(Privilege privilege, admintool::FunctionRef<Status(Table&)> work);
  Result<RowId> Locate(Table& table, int64_t index);
  Status Update(Table& table, int64_t index, Assignments given);
  Status Delete(Table& table, int64_t index);

  Session& session_;
  std::string name_;
  std::vector<ResultSet> results_;
  size_t set_ = 0;
  Prepared insert_;
  int64_t current_ = -1;

  int64_t loaded_ = -1;
  Row row_;
  RowId row_id_ = 0;
  std::vector<ValueView> views_;
  // The rows that were updated through this cursor. A deleted row still reads as it was.
  std::map<int64_t, Row> changed_;
};

}  // namespace dbserver
