// Turns what a session does into records of the transaction log. They gather in the transaction,
// which drops those of a failed statement and hands the rest to the store at its commit.
//
// A feature with records of its own extends it from its listener's factory:
//
//   if (LogRecorder* recorder = LogRecorder::Of(session)) recorder->Extend(*this);
//   ...
//   recorder->Add(RedoOp::kFilterUser, [&](FieldWriter& out) { out.Number<uint32_t>(user); });
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/logging/log_fields.h"
#include "dbserver/store/log/pending_records.h"

namespace dbserver {

class Session;

class LogExtension {
 public:
  virtual ~LogExtension() = default;

  // Adds to what is logged of a table. Asked again whenever the catalog may have changed.
  virtual Status DescribeTable(const TableDef& /*table*/, Publishing& /*publishing*/) { return {}; }

  // Adds the records with which each of the connection's transactions begins. A scan may start at
  // any transaction, so this is the place for all state that lasts beyond one.
  virtual void OpenTransaction() {}

  // Asked for each update. True logs it as Unfiltered_Update, with all the columns that it set.
  virtual bool IsUnfiltered(const RowChange& /*change*/) { return false; }
};

class LogRecorder final : public Listener {
 public:
  using Body = admintool::FunctionRef<void(FieldWriter&)>;

  // Where a logged statement is to run.
  struct Reach {
    bool local = true;
    bool remote = false;
  };

  // Null if the database keeps no log.
  static std::unique_ptr<LogRecorder> Make(Session& session);
  static LogRecorder* Of(Session& session);
  ~LogRecorder() override;

  // The extension lives as long as the session's listeners do.
  void Extend(LogExtension& extension) { extensions_.push_back(&extension); }

  // These add to the transaction, in order with its rows.
  void Add(RedoOp operation, Body body);
  void AddText(std::string_view statement, Reach reach);
  // For Listener::Conflict, with the same arguments.
  Status AddConflict(const RowChange& change, std::span<const size_t> verified,
                     const Row& expected);
  // Defines the table in the transaction, as its first row would, for a record that names it.
  Status AddDefinition(const TableDef& table);
  // Whether the transaction has any record, and so has had its OpenTransaction.
  bool is_open() const { return !records_.empty(); }

  // Logs one record durably and at once, as a transaction of its own.
  Status AddNow(RedoOp operation, Body body);

  Result<bool> TakesRowsTogether(const TableDef& table) override;
  Status AfterRow(const RowChange& change) override;
  void EnterTrigger(TriggerCause cause) override;
  void LeaveTrigger(TriggerCause cause) override;
  Status AfterSchemaChange(std::string_view statement) override;
  void AfterTransaction(bool committed) override;

 private:
  struct LoggedTable {
    Publishing publishing;
    std::string definition;
    std::vector<size_t> key;  // empty if the whole row stands for itself
  };

  // The records' size before and after the record that opens a bracket.
  struct Bracket {
    unsigned depth = 0;
    size_t before = 0;
    size_t after = 0;
  };

  explicit LogRecorder(Session& session);

  void WriteUser(std::string& records) const;
  void Open();
  // Valid until the next call, which may begin a new epoch and forget every description.
  Result<const LoggedTable*> Describe(const TableDef& table);
  Result<const LoggedTable*> DescribeAnew(const TableDef& table);
  void Define(const TableDef& table, const LoggedTable& logged);
  void DefineAnew(const TableDef& table, const LoggedTable& logged);
  Status AddRow(RedoOp operation, const RowChange& change, std::span<const size_t> columns);
  Status AddLongInsert(const RowChange& change);
  Bracket& BracketOf(TriggerCause cause);

  Session& session_;
  PendingRecords& records_;
  std::vector<LogExtension*> extensions_;

  uint64_t epoch_ = 0;
  std::map<ObjectId, std::shared_ptr<const LoggedTable>> tables_;
  std::map<ObjectId, size_t> defined_;  // where the transaction's records define each table
  size_t defined_up_to_ = 0;            // beyond all of those
  // The table that was described last, and whether the records still define it.
  struct Last {
    ObjectId table{};
    const LoggedTable* described = nullptr;
    bool defined = false;
  } last_;
  Bracket triggers_, resolutions_;
};

}  // namespace dbserver
