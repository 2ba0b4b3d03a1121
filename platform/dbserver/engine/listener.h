// How a feature follows what a session does: the transaction log, replication, synchronization.
#pragma once

#include <span>
#include <string_view>

#include "dbserver/catalog/definitions.h"
#include "dbserver/types/long_bytes.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Frame;
class Statement;

struct RowChange {
  const TableDef& table;
  const Row* before;  // null for an insert
  const Row* after;   // null for a delete
  // The positions that an update set, even to the values they had.
  std::span<const size_t> assigned;
  // An insert's long value that `after` does not hold, if it has one.
  const LongValue* long_value = nullptr;
};

enum class TriggerCause : uint8_t { kTrigger, kReferentialAction, kConflict };

// Each session has its own listeners (Registry::AddListener). They may run SQL. A failure fails the
// statement, which is then undone; Transaction::log_records is cut back with it.
class Listener {
 public:
  virtual ~Listener() = default;

  // Around the write of one row of a permanent table outside the catalog, with the writer held.
  // An upsert's insert that finds its key taken writes nothing and calls BeforeRow again for the
  // update it becomes, so BeforeRow leaves nothing that this second call would not leave.
  virtual Status BeforeRow(const RowChange&) { return {}; }
  virtual Status AfterRow(const RowChange&) { return {}; }
  // False if these two must be called for each inserted row of `table` before the next row goes
  // in: if they look at the table's rows, say. Else a statement may write many rows first, and
  // then call them for each row in order.
  virtual Result<bool> TakesRowsTogether(const TableDef& /*table*/) { return true; }
  // An UPDATE ... VERIFY has found other values than `expected` in the `verified` positions. The
  // RESOLVE triggers and the update itself follow.
  virtual Status Conflict(const RowChange&, std::span<const size_t> /*verified*/,
                          const Row& /*expected*/) {
    return {};
  }

  // Around what a row's change sets off. They nest, and each Enter gets its Leave even after a
  // failure. The writer is held unless the row is one of a temporary table, which sets nothing off.
  virtual void EnterTrigger(TriggerCause) {}
  virtual void LeaveTrigger(TriggerCause) {}

  // Within the transaction of a schema statement. `after` is null when the table is dropped.
  virtual Status BeforeTableChange(const TableDef& /*before*/, const TableDef* /*after*/) {
    return {};
  }
  virtual Status BeforeDropUser(const User&) { return {}; }
  virtual Status AfterSchemaChange(std::string_view /*statement*/) { return {}; }

  // Sees each statement of a client's batch before it runs. True: it is dealt with, do not run it.
  virtual Result<bool> Intercept(Frame&, const Statement&) { return false; }

  virtual Status BeforeCommit() { return {}; }
  virtual void AfterTransaction(bool /*committed*/) {}
};

}  // namespace dbserver
