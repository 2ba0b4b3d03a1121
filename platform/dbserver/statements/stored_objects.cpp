// Views, triggers and procedures. The catalog keeps their texts, and each session parses them.
#include "dbserver/catalog/table_rows.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/rows/triggers.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/statements/table_change.h"

namespace dbserver {
namespace {

// Turns the texts that define views, triggers and procedures into rows of the system tables, and
// removes those rows again. The parser runs over a definition when the statement is read, which
// finds its name and its syntax errors; a closure then carries the name and the text to the moment
// of execution. There the old object is looked up, the verb is held against what was found, and
// the new text is written. Temporary procedures take another path: they live in a map of the
// session and pass through no schema change.
enum class Verb : uint8_t { kCreate, kCreateOrReplace, kAlter };

// What the three kinds of definition have in common.
struct Definition {
  Verb verb;
  std::string_view kind;  // "view", "trigger" or "procedure"
  std::string body;       // what follows that word

  // A CREATE statement: if it was one, the very text.
  std::string StoredText(const SchemaChange& change) const {
    // For "alter view v as select 1" this gives "create view v as select 1". DescribeView relies
    // on it, as it expects each stored view to begin with "create view".
    return verb == Verb::kCreate ? change.logged_text : Concat("create ", kind, ' ', body);
  }

  // CREATE refuses a name in use and ALTER refuses a missing one, while CREATE OR REPLACE passes
  // either way. The caller gives the code for a missing object because it differs by kind.
  Status CheckExistence(bool exists, const std::string& name, Code missing) const {
    if (exists && verb == Verb::kCreate) {
      return Fail(Code::kNotUnique, "There is already a ", kind, " '", name, "'.");
    }
    if (!exists && verb == Verb::kAlter)
      return Fail(missing, "There is no ", kind, " '", name, "'.");
    return {};
  }
};

Status DefineView(SchemaChange& change, const Definition& definition, const QualifiedName& name) {
  Session& session = change.session;
  const User owner = TRY(session.catalog().OwnerOfNew(name, change.user));
  const TableDefPtr old = TRY(session.catalog().FindTable({owner.name, name.name}, change.user));
  // A table, or a view whose id is below kFirstCreatedObject, is not replaced whatever the verb;
  // the result then comes from CheckNameIsFree.
  if (old && (old->kind != TableKind::kView || old->id < kFirstCreatedObject)) {
    return CheckNameIsFree(session, owner.name, name.name);
  }
  TRY(definition.CheckExistence(old != nullptr, name.name, Code::kTableNotFound));
  // A replaced view keeps its id, and only a new one draws the next. The columns are still empty
  // at this point.
  TableDef view{.id = old ? old->id : TRY(session.catalog().NextObjectId()),
                .kind = TableKind::kView,
                .owner_id = owner.id,
                .owner = owner.name,
                .name = name.name,
                .view_text = definition.StoredText(change)};
  // Saved first, so that a view that comes to depend on itself shows.
  TRY(SaveTable(session, view));
  // DescribeView has to see the row just saved, not definitions loaded before it.
  session.ForgetCatalog();
  TRY(DescribeView(session, view));
  // The second save stores the columns that DescribeView has filled in.
  return SaveTable(session, view);
}

StatementPtr ParseViewDefinition(Parser& parser, Verb verb) {
  // The mark comes before the name, so the body holds the name and all that follows it. Of the
  // parsed view only the name is kept, since DescribeView parses the stored text again.
  const size_t mark = parser.Mark();
  const QualifiedName name = ParseView(parser).name;
  return MakeSchemaStatement(
      [name, definition = Definition{verb, "view", parser.TextSince(mark)}](SchemaChange& change) {
        return DefineView(change, definition, name);
      });
}

StatementPtr ParseDropView(Parser& parser) {
  // This has to be read before the name, which the capture below takes from the parser.
  const bool if_exists = parser.Accept("if exists");
  return MakeSchemaStatement(
      [if_exists, name = parser.Qualified()](SchemaChange& change) -> Status {
        Catalog& catalog = change.session.catalog();
        const TableDefPtr view = TRY(catalog.FindTable(name, change.user));
        // IF EXISTS forgives a missing name only. A table of that name still fails below.
        if (!view && if_exists) return {};
        if (!view || view->kind != TableKind::kView) {
          return Fail(Code::kTableNotFound, "There is no view '", name.ToText(), "'.");
        }
        // Views with an id below kFirstCreatedObject count as the system user's here, whatever
        // owner their row gives.
        TRY(catalog.RequireOwner(change.user,
                                 view->id < kFirstCreatedObject ? kSysUser : view->owner_id,
                                 Concat("drop view '", view->name, '\'')));
        return RemoveTable(change.session, view->id);
      });
}

// Removes a trigger if the user may, and tells whether there was one.
Result<bool> RemoveTrigger(SchemaChange& change, const std::string& name) {
  // The name alone finds the trigger, without an owner or a table, so one name serves for one
  // trigger in the whole database. The right to change it comes from the creator of the table it
  // is joined to.
  const std::vector<Row> rows = TRY(change.session.Query(
      "select creator from SYS.SYSTRIGGER t key join SYS.SYSTAB where t.folded_name = ?",
      {NameKeyOf(name)}));
  if (rows.empty()) return false;
  TRY(change.session.catalog().RequireOwner(change.user, static_cast<UserId>(rows[0][0].integer()),
                                            Concat("change trigger '", name, '\'')));
  TRY(change.session.Run("delete SYS.SYSTRIGGER where folded_name = ?", {NameKeyOf(name)}));
  return true;
}

StatementPtr ParseTriggerDefinition(Parser& parser, Verb verb) {
  const size_t mark = parser.Mark();
  const Trigger trigger = ParseTrigger(parser);
  const Definition definition{verb, "trigger", parser.TextSince(mark)};
  const auto define = [definition, trigger](SchemaChange& change) -> Status {
    const TableDefPtr table = TRY(GetOwnTable(change, trigger.table));
    // Called only for its failure, when the trigger names a column that the table lacks.
    TRY(table->GetColumns(trigger.columns));
    // The old row is deleted first, and the answer to whether there was one feeds the check.
    // CREATE OR REPLACE and ALTER thus end in a fresh row.
    TRY(definition.CheckExistence(TRY(RemoveTrigger(change, trigger.name)), trigger.name,
                                  Code::kTriggerNotFound));
    // Unlike a view or a procedure, a replaced trigger gets a new id, because its row is inserted
    // anew and not updated.
    return change.session.Run(
        "insert into SYS.SYSTRIGGER values (?, ?, ?, ?, ?)",
        {Value::Integer(TRY(change.session.catalog().NextObjectId())), Value::Integer(table->id),
         Value::Text(trigger.name), NameKeyOf(trigger.name),
         Value::Text(definition.StoredText(change))});
  };
  return MakeSchemaStatement(define, {trigger.table});
}

StatementPtr ParseDropTrigger(Parser& parser) {
  const bool if_exists = parser.Accept("if exists");
  return MakeSchemaStatement(
      [if_exists, name = parser.Reference().name](SchemaChange& change) -> Status {
        // The removal is tried in either case; IF EXISTS only decides what a false answer means.
        if (TRY(RemoveTrigger(change, name)) || if_exists) return {};
        return Fail(Code::kTriggerNotFound, "There is no trigger '", name, "'.");
      });
}

Status DefineProcedure(SchemaChange& change, const Definition& definition,
                       const QualifiedName& name) {
  Catalog& catalog = change.session.catalog();
  const User owner = TRY(catalog.OwnerOfNew(name, change.user));
  const auto old = TRY(catalog.FindProcedure({owner.name, name.name}, change.user));
  // Id 0 marks a built-in procedure, which no verb may replace.
  if (old && old->id == 0) return PermissionDenied("replace a built-in procedure");
  TRY(definition.CheckExistence(old != nullptr, name.name, Code::kProcedureNotFound));
  // The five values fill six columns: the first is bound to :id, which stands twice, and the other
  // four go to the question marks in order. An old procedure passes its own id, so its row is
  // updated in place and the permissions stored under that id still belong to it.
  return change.session.Run(
      "insert into SYS.SYSPROCEDURE on existing update values (:id, :id, ?, ?, ?, ?)",
      {Value::Integer(old ? old->id : TRY(catalog.NextObjectId())), Value::Integer(owner.id),
       Value::Text(name.name), NameKeyOf(name.name), Value::Text(definition.StoredText(change))});
}

StatementPtr ParseProcedureDefinition(Parser& parser, Verb verb) {
  const size_t mark = parser.Mark();
  const QualifiedName name = ParseProcedure(parser).name;
  const Definition definition{verb, "procedure", parser.TextSince(mark)};
  return MakeSchemaStatement([name, definition](SchemaChange& change) {
    return DefineProcedure(change, definition, name);
  });
}

// It lasts as long as the connection, and is no part of a transaction.
StatementPtr ParseTemporaryProcedure(Parser& parser) {
  return MakeStatement([parsed = ParseProcedure(parser)](Frame& frame) -> Status {
    // Each execution makes its own copy, because the owner is the user of the frame that runs it,
    // not known when the text is parsed.
    auto procedure = std::make_shared<Procedure>(parsed);
    procedure->owner = frame.user;
    Session& session = frame.session;
    // The key is the folded name without any owner. An entry that exists is not overwritten, so a
    // second definition fails until the first is dropped.
    if (!session.temporary_procedures.emplace(FoldName(parsed.name.name), procedure).second) {
      return Fail(Code::kNotUnique, "There is already a procedure '", parsed.name.name, "'.");
    }
    session.NamesChanged();
    return {};
  });
}

Status DropProcedure(SchemaChange& change, const QualifiedName& name) {
  Catalog& catalog = change.session.catalog();
  const auto procedure = TRY(catalog.GetProcedure(name, change.user));
  // Built-in procedures, with id 0, ask for the rights of the system user.
  TRY(catalog.RequireOwner(change.user, procedure->id == 0 ? kSysUser : procedure->owner,
                           Concat("drop procedure '", name.name, '\'')));
  // Both deletes share the one :id. The permissions go with the procedure, so that none stay
  // behind for an id that no longer exists.
  return change.session.Run(
      "delete SYS.SYSPROCEDURE where proc_id = :id; delete SYS.SYSPERMISSION where object_id = :id",
      {Value::Integer(procedure->id)});
}

StatementPtr ParseDropProcedure(Parser& parser) {
  const bool if_exists = parser.Accept("if exists");
  return MakeStatement([if_exists, name = parser.Qualified()](Frame& frame) -> Status {
    Session& session = frame.session;
    // A temporary procedure hides a permanent one from a DROP without an owner. If both exist, the
    // first DROP removes the temporary one and a second reaches the permanent one. No schema
    // change is begun for the temporary one.
    if (name.owner.empty() && session.temporary_procedures.erase(FoldName(name.name)) > 0) {
      session.NamesChanged();
      return {};
    }
    // Asked before ChangeSchema, so that a DROP IF EXISTS with nothing to drop changes no schema.
    if (if_exists && !TRY(session.catalog().FindProcedure(name, frame.user))) return {};
    return ChangeSchema(frame, [&](SchemaChange& change) { return DropProcedure(change, name); });
  });
}

void AddDefinitions(Registry& registry, const std::string& kind,
                    StatementPtr (*parse)(Parser&, Verb)) {
  // For "view" this registers "create view", "create or replace view" and "alter view", all with
  // the same parse function and told apart by the verb.
  for (const auto& [words, verb] : {std::pair{"create ", Verb::kCreate},
                                    std::pair{"create or replace ", Verb::kCreateOrReplace},
                                    std::pair{"alter ", Verb::kAlter}}) {
    // The verb is copied into the closure, which outlives the loop.
    registry.AddStatement(words + kind,
                          [parse, verb = verb](Parser& parser) { return parse(parser, verb); });
  }
}

}  // namespace

void RegisterStoredObjects(Registry& registry) {
  AddDefinitions(registry, "view", ParseViewDefinition);
  AddDefinitions(registry, "trigger", ParseTriggerDefinition);
  AddDefinitions(registry, "procedure", ParseProcedureDefinition);
  // Temporary procedures have this one form, with no OR REPLACE and no ALTER.
  registry.AddStatement("create temporary procedure", ParseTemporaryProcedure);
  registry.AddStatement("drop view", ParseDropView);
  registry.AddStatement("drop trigger", ParseDropTrigger);
  registry.AddStatement("drop procedure", ParseDropProcedure);
}

}  // namespace dbserver
