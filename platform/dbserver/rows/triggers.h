// The triggers of one table.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbserver/engine/listener.h"
#include "dbserver/engine/statement.h"
#include "dbserver/query/formula.h"

namespace dbserver {

enum class TriggerTime : char { kBefore = 'B', kAfter = 'A', kResolve = 'R', kStatement = 'S' };
enum class TriggerEvent : uint8_t { kInsert, kUpdate, kDelete };

struct Trigger {
  std::string name;
  QualifiedName table;
  TriggerTime time = TriggerTime::kAfter;
  std::vector<TriggerEvent> events;
  std::vector<std::string> columns;  // of UPDATE OF
  uint32_t order = 1;
  std::string old_name;
  std::string new_name;
  std::string remote_name;
  std::optional<Formula> when;
  StatementPtr body;
};

// Parses what follows CREATE TRIGGER.
Trigger ParseTrigger(Parser& parser);

// The rows that a trigger can name; those that its event lacks read as NULLs. What a BEFORE or a
// RESOLVE trigger assigns to `after` is stored.
struct TriggerRows {
  const Row* before = nullptr;
  Row* after = nullptr;
  const Row* remote = nullptr;  // what the sender of a conflicting update expected
  std::span<const size_t> assigned;
};

class Triggers {
 public:
  Triggers(Session& session, const TableDef& table) : session_(session), table_(table) {}

  Status Load();
  bool empty() const { return triggers_.empty(); }

  // Runs those that apply, with the table owner's rights, unless Fire_triggers is off.
  Status Fire(TriggerTime time, TriggerEvent event, const TriggerRows& rows) {
    return empty() ? Status() : FireEach(time, event, rows);
  }

 private:
  Status FireEach(TriggerTime time, TriggerEvent event, const TriggerRows& rows);
  bool Applies(const Trigger& trigger, TriggerEvent event, const TriggerRows& rows) const;
  Status Run(const Trigger& trigger, TriggerEvent event, const TriggerRows& rows);

  Session& session_;
  const TableDef& table_;
  std::vector<Trigger> triggers_;
};

// Runs `work` as something that a row's change has set off, and tells the listeners so.
Status AsTrigger(Session& session, TriggerCause cause, admintool::FunctionRef<Status()> work);

}  // namespace dbserver
