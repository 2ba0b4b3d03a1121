#include "dbserver/rows/triggers.h"

#include <algorithm>
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// In the order of TriggerEvent.
constexpr auto kEventWords = std::to_array<std::string_view>({"insert", "update", "delete"});
constexpr auto kEventConditions =
    std::to_array<std::string_view>({"inserting", "updating", "deleting"});

TriggerTime ParseTime(Parser& parser) {
  if (parser.Accept("before")) return TriggerTime::kBefore;
  if (parser.Accept("resolve")) return TriggerTime::kResolve;
  parser.Expect("after");
  return TriggerTime::kAfter;
}

void ParseEvents(Parser& parser, Trigger& trigger) {
  do {
    const auto* word = std::ranges::find_if(
        kEventWords, [&](std::string_view candidate) { return parser.Accept(candidate); });
    if (word == kEventWords.end()) return parser.RejectHere();
    trigger.events.push_back(static_cast<TriggerEvent>(word - kEventWords.begin()));
    if (trigger.events.back() == TriggerEvent::kUpdate && parser.Accept("of")) {
      trigger.columns = parser.Names();
    }
  } while (parser.Accept(","));
}

bool ParseRowName(Parser& parser, std::string_view word, std::string& name) {
  if (!parser.Accept(word)) return false;
  parser.Accept("as");
  name = parser.Name();
  return true;
}

Row NullRow(const TableDef& table) {
  Row row;
  for (const ColumnDef& column : table.columns) row.push_back(Value::Null(column.type.domain));
  return row;
}

}  // namespace

Trigger ParseTrigger(Parser& parser) {
  Trigger trigger;
  trigger.name = parser.Qualified().name;
  trigger.time = ParseTime(parser);
  ParseEvents(parser, trigger);
  if (parser.Accept("order")) trigger.order = static_cast<uint32_t>(parser.Unsigned(INT16_MAX));
  parser.Expect("on");
  trigger.table = parser.Qualified();
  const bool names_rows = parser.Accept("referencing");
  while (names_rows && (ParseRowName(parser, "old", trigger.old_name) ||
                        ParseRowName(parser, "new", trigger.new_name) ||
                        ParseRowName(parser, "remote", trigger.remote_name))) {
  }
  if (!parser.Accept("for each row")) {
    parser.Accept("for each statement");
    if (trigger.time != TriggerTime::kAfter || names_rows) {
      parser.Reject(
          Fail(Code::kNotImplemented, "BEFORE, RESOLVE and REFERENCING need FOR EACH ROW."));
    }
    trigger.time = TriggerTime::kStatement;
  }
  if (parser.Accept("when (")) {
    trigger.when.emplace(parser.Expression());
    parser.Expect(")");
  }
  trigger.body = ParseStatement(parser);
  return trigger;
}

Status AsTrigger(Session& session, TriggerCause cause, FunctionRef<Status()> work) {
  for (const auto& listener : session.listeners()) listener->EnterTrigger(cause);
  Status status = session.Nest(work);
  for (const auto& listener : session.listeners()) listener->LeaveTrigger(cause);
  return status;
}

Status Triggers::Load() {
  for (const TriggerDef& stored : table_.triggers) {
    Parser parser(stored.text, session_.engine().registry(), session_.text().lead_bytes());
    parser.Expect("create trigger");
    triggers_.push_back(ParseTrigger(parser));
    TRY(parser.status());
  }
  std::ranges::stable_sort(triggers_, {}, &Trigger::order);
  return {};
}

Status Triggers::FireEach(TriggerTime time, TriggerEvent event, const TriggerRows& rows) {
  if (!session_.options().frequent().fire_triggers) return {};
  const TriggerCause cause =
      time == TriggerTime::kResolve ? TriggerCause::kConflict : TriggerCause::kTrigger;
  for (const Trigger& trigger : triggers_) {
    if (trigger.time != time || !Applies(trigger, event, rows)) continue;
    TRY(AsTrigger(session_, cause, [&] { return Run(trigger, event, rows); }));
  }
  return {};
}

bool Triggers::Applies(const Trigger& trigger, TriggerEvent event, const TriggerRows& rows) const {
  if (std::ranges::find(trigger.events, event) == trigger.events.end()) return false;
  if (event != TriggerEvent::kUpdate || trigger.columns.empty()) return true;
  return std::ranges::any_of(trigger.columns, [&](const std::string& name) {
    return std::ranges::count(rows.assigned, table_.FindColumn(name).value_or(SIZE_MAX)) > 0;
  });
}

Status Triggers::Run(const Trigger& trigger, TriggerEvent event, const TriggerRows& rows) {
  Frame frame(session_, table_.owner_id);
  for (size_t i = 0; i < kEventConditions.size(); ++i) {
    frame.locals.push_back({std::string(kEventConditions[i]), Type::Of(Domain::kBit),
                            Value::Integer(static_cast<size_t>(event) == i, Domain::kBit)});
  }
  std::deque<Row> copies;
  const auto name_copy = [&](const std::string& name, const Row* row) {
    if (name.empty()) return;
    frame.rows.push_back({name, &table_, &copies.emplace_back(row ? *row : NullRow(table_))});
  };
  name_copy(trigger.old_name, rows.before);
  name_copy(trigger.remote_name, rows.remote);
  if (trigger.time == TriggerTime::kAfter || rows.after == nullptr) {
    name_copy(trigger.new_name, rows.after);
  } else if (!trigger.new_name.empty()) {
    frame.rows.push_back({trigger.new_name, &table_, rows.after});
  }

  if (trigger.when && !TRY(trigger.when->Test(frame)).value_or(false)) return {};
  const TableSet::Scope temporaries(session_.tables());
  const uint64_t identity = session_.last_identity;
  Status status = frame.Run(*trigger.body);
  session_.last_identity = identity;
  return status;
}

}  // namespace dbserver
