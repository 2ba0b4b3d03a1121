// The verification of a reload. The source writes down facts about what it has unloaded, each an
// item and its description, and the new database looks for the same facts in itself.
#include <algorithm>
#include <map>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/unload/ddl.h"
#include "dbserver/unload/definitions.h"
#include "dbserver/unload/migration.h"
#include "dbserver/unload/work_area.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

constexpr std::string_view kMessages = "vq_verify_reload_output_msgs";
constexpr std::string_view kFacts = "vq_verify_reload_facts";

// These names also fill the file column of the fact table, which is how DumpFacts picks the rows
// for each file.
constexpr std::string_view kUsersFile = "old_SYSUSERPERM.dat";
constexpr std::string_view kTablesFile = "old_SYSTABLE.dat";
constexpr std::string_view kColumnsFile = "old_SYSCOLUMN.dat";
constexpr std::string_view kIndexesFile = "old_SYSINDEX.dat";
constexpr std::string_view kFiles[] = {kUsersFile, kTablesFile, kColumnsFile, kIndexesFile};

constexpr Setting kVariables[] = {{"@vqunload_reloading_mpx", "0"}, {"@vq_old_striping_flag", "F"},
                                  {"@vq_old_stripe_size_kb", "0"},  {"@vq_new_msg_file", ""},
                                  {"@vq_old_msg_file", ""},         {"@vq_system_main_path", ""},
                                  {"@vq_system_main_size", "0"},    {"@vq_system_reserve", "0"},
                                  {"@vq_system_main_raw", "0"}};

// What a description may differ by. A missing item is always an error.
enum class Rule : uint8_t {
  // The numbers of these enumerators travel in the unloaded files and Verify casts them back, so
  // their order is part of the file format.
  kSame,
  kAtLeast,   // a number of rows, in a table that may have had some before
  kMayDiffer  // a definition, which whoever edits the script may have changed: only a warning
};

// Verify looks a fact up by its item alone, so an item must name one thing within the whole
// database. Under the default rule a differing description gives a warning.
struct Fact {
  std::string_view file;
  std::string item;
  std::string description;
  Rule rule = Rule::kMayDiffer;
};

// The source and the new database both word their facts here, which lets Verify compare them as
// plain text. After a change of wording, files written before it no longer match.
class FactList {
 public:
  explicit FactList(Session& session) : session_(session), ddl_(session.text().lead_bytes()) {}

  void AddUser(const User& user) {
    facts.push_back({kUsersFile, "user " + ddl_.Name(user.name),
                     user.type == UserType::kUser ? "a user" : "a role"});
  }

  // A view that comes back as a table, or the reverse, is an error. A column whose type or
  // nullability differs is a warning.
  void AddColumns(const TableDef& table) {
    facts.push_back({kTablesFile, ddl_.Name(table),
                     table.kind == TableKind::kView ? "a view" : "a table", Rule::kSame});
    for (const ColumnDef& column : table.columns) {
      facts.push_back({kColumnsFile,
                       Concat("column ", ddl_.Name(column.name), " of ", ddl_.Name(table)),
                       column.type.ToSql() + (column.nullable ? " NULL" : " NOT NULL")});
    }
  }

  // Keys too.
  void AddIndexes(const TableDef& table) {
    for (const IndexDef& index : table.indexes) {
      // A selection lacks the foreign keys to tables that it leaves out, but the index of such a
      // key may still be listed. It shows by its id belonging to none of the table's foreign keys.
      // Expecting it would report an error for something that was never unloaded.
      const bool left_out =
          index.category == IndexCategory::kForeignKey &&
          std::ranges::count(table.foreign_keys, index.id, &ForeignKeyDef::foreign_index_id) == 0;
      if (left_out) continue;
      // The primary key has a fixed item, so a difference in its name goes unnoticed and only its
      // columns are compared.
      const std::string name =
          index.id == kPrimaryKeyId ? "the primary key" : "index " + ddl_.Name(index.name);
      facts.push_back({kIndexesFile, name + " of " + ddl_.Name(table),
                       (index.unique ? "unique " : "") + ddl_.KeyColumns(table, index)});
    }
  }

  // The count is kept as decimal text, the form that IsSmallerNumber needs.
  Status AddRowCount(const TableDef& table, Rule rule) {
    facts.push_back({kTablesFile, "the number of rows of " + ddl_.Name(table),
                     Concat(TRY(CountRows(session_, table))), rule});
    return {};
  }

  std::vector<Fact> facts;

 private:
  Session& session_;
  const Ddl ddl_;
};

Result<std::vector<Fact>> FactsOfSelection(Session& session, const Selection& selection) {
  FactList list(session);
  // An extraction takes only some of the rows.
  const bool counts = selection.data && !IsSet(session, "@extracting");
  for (const User& user : selection.users) list.AddUser(user);
  for (const TableDefPtr& view : selection.views) list.AddColumns(*view);
  for (const TableDefPtr& table : selection.tables) {
    list.AddColumns(*table);
    if (selection.schema) list.AddIndexes(*table);
    // Tables that come with their schema start out empty, so the counts must agree. With data
    // alone the rows join whatever the existing table holds.
    if (counts) TRY(list.AddRowCount(*table, selection.schema ? Rule::kSame : Rule::kAtLeast));
  }
  return std::move(list.facts);
}

// By item, without regard to case.
Result<std::map<std::string, std::string>> FactsOfDatabase(Session& session) {
  // Collects from all users and created tables, since the selection is not known here. Surplus
  // facts go unreported, because Verify starts from the expected ones.
  FactList list(session);
  for (const Row& row : TRY(session.Query("select user_name from SYS.SYSUSER"))) {
    list.AddUser(TRY(session.catalog().GetUser(row[0].bytes())));
  }
  for (const Row& row : TRY(session.Query("select table_id from SYS.SYSTAB where table_id >= ?",
                                          {Value::Integer(kFirstCreatedObject)}))) {
    const TableDefPtr table =
        TRY(session.catalog().GetTable(static_cast<ObjectId>(row[0].integer())));
    list.AddColumns(*table);
    list.AddIndexes(*table);
    if (table->kind == TableKind::kBase) TRY(list.AddRowCount(*table, Rule::kSame));
  }
  std::map<std::string, std::string> facts;
  // The keys are folded just as Verify folds the items it looks up. The rule is dropped, as the
  // one that the source wrote down decides.
  for (Fact& fact : list.facts) facts[FoldName(fact.item)] = std::move(fact.description);
  return facts;
}

// National texts make the files UTF-8, whatever the two databases use.
Status CreateFactTable(Session& session) {
  // The order of the columns is the layout of the files: DumpFacts unloads them with select * and
  // LoadFacts loads them into a table made here.
  return CreateWorkTable(
      session, kFacts, "file varchar(32), item long nvarchar, description long nvarchar, rule int");
}

std::string FileLiteral(const ProcedureCall& call, std::string_view file) {
  return Ddl(call.session.text().lead_bytes())
      .Literal(Concat(call.arguments[0].bytes(), '/', file));
}

Status DumpFacts(ProcedureCall& call) {
  Session& session = call.session;
  TRY(CreateFactTable(session));
  for (const Fact& fact :
       TRY(FactsOfSelection(session, TRY(BuiltDefinitions(session))->selection))) {
    TRY(Work(session, Concat("insert into ", kFacts, " values (?, ?, ?, ?)"),
             {Value::Text(fact.file), Value::Text(fact.item), Value::Text(fact.description),
              Value::Integer(static_cast<int>(fact.rule))}));
  }
  // The statement runs for every name, even one without facts, because LoadFacts goes through the
  // same list.
  for (const std::string_view file : kFiles) {
    TRY(Work(
        session,
        Concat("unload select * from ", kFacts, " where file = ? to ", FileLiteral(call, file)),
        {Value::Text(file)}));
  }
  return {};
}

Status LoadFacts(ProcedureCall& call) {
  // Starting with a new table keeps a second load from doubling the facts, and with them the
  // messages.
  TRY(CreateFactTable(call.session));
  for (const std::string_view file : kFiles) {
    TRY(Work(call.session, Concat("load table ", kFacts, " from ", FileLiteral(call, file))));
  }
  return {};
}

// Compares decimal texts without sign or leading zeros: the shorter is smaller, and equal lengths
// compare digit by digit. So "9" is smaller than "10", which a plain comparison of strings would
// deny.
bool IsSmallerNumber(const std::string& a, const std::string& b) {
  return std::pair(a.size(), a) < std::pair(b.size(), b);
}

Status Verify(ProcedureCall& call) {
  Session& session = call.session;
  const std::map<std::string, std::string> own = TRY(FactsOfDatabase(session));
  // The items are stored as national text. The casts bring them into the database's own character
  // set, in which FactsOfDatabase words its facts.
  for (const Row& row : TRY(Work(
           session,
           Concat(
               "select cast(item as long varchar), cast(description as long varchar), rule from ",
               kFacts)))) {
    const std::string &item = row[0].bytes(), &expected = row[1].bytes();
    const auto rule = static_cast<Rule>(row[2].integer());
    const auto found = own.find(FoldName(item));
    if (found == own.end()) {
      TRY(AddMessage(session, kMessages, Severity::kError, "The new database lacks " + item + '.'));
    } else if (found->second != expected) {
      // If 100 rows are expected under kAtLeast, 90 are an error and 120 a warning. Under kSame
      // both are errors.
      const bool wrong = rule == Rule::kSame ||
                         (rule == Rule::kAtLeast && IsSmallerNumber(found->second, expected));
      TRY(AddMessage(
          session, kMessages, wrong ? Severity::kError : Severity::kWarning,
          Concat("In the new database ", item, " is ", found->second, ", not ", expected, '.')));
    }
  }
  // Findings are in the message table alone. The call succeeds even if there are errors among
  // them, and fails only if the comparison could not be carried out.
  return {};
}

// In a replacement the new database takes over the name of the old message file.
Status RenameMessageFile(ProcedureCall& call) {
  // The update reads a variable of the connection, so it has to run in the one where
  // vq_verify_reload_initialize created it.
  Frame frame(call.session, call.caller);
  return ChangeSchema(frame, [](SchemaChange& change) {
    return change.session.Run(
        "update SYS.SYSVQFILE set file_name = @vq_old_msg_file where segment_type = 'Msg'");
  });
}

}  // namespace

// Must come before Verify, which adds to this table. Calling it again discards earlier findings.
Status InstallVerification(Session& session) { return CreateMessageTable(session, kMessages); }

// The dump runs in the source. In the new database the load must come before the verification,
// which reads the table that the load fills.
void RegisterVerification(Registry& registry) {
  constexpr Access kDba = Access::kDbaOnly;
  registry.AddProcedure("vq_verify_reload_initialize()", kDba, [](ProcedureCall& call) {
    CreateVariables(call.session, kVariables);
    return Status();
  });
  registry.AddProcedure("vq_unload_dump_verify_tables(in directory long varchar)", kDba, DumpFacts);
  registry.AddProcedure("vq_verify_reload_load_verify_tables(in directory long varchar)", kDba,
                        LoadFacts);
  registry.AddProcedure("vq_verify_reload_do_verification()", kDba, Verify);
  registry.AddProcedure("vq_reload_rename_vq_sys_msg_dbspace()", kDba, RenameMessageFile);
}

}  // namespace dbserver
