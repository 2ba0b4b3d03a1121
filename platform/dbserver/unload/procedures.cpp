// What the unload calls in the source database.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/unload/definitions.h"
#include "dbserver/unload/migration.h"
#include "dbserver/unload/replication_script.h"
#include "dbserver/unload/work_area.h"

namespace dbserver {
namespace {

constexpr ObjectId kUserTypeTable = 201;
constexpr ObjectId kMultiplexProcedure = 202;

// InstallUnload() creates this table, and CheckReloadPossible() writes its warnings there.
constexpr std::string_view kMessages = "vq_unload_output_msgs";
// Both have the same columns, and BuildDefinitions() gives them the same rows.
constexpr std::string_view kDataTables[] = {"qd_unload_data", "qd_unload_data_with_mat"};

// clang-format off
constexpr Setting kVariables[] = {
    {"@vq_script_version_major", "16"}, {"@vq_script_version_minor", "0"},
    {"@vq_script_version_patch", "0"},
    // What to unload, and how.
    {"@data_only", "0"}, {"@no_data", "0"}, {"@full_script", "0"}, {"@name_order", "0"},
    {"@reloading", "0"}, {"@internal_unload", "1"}, {"@internal_reload", "1"},
    {"@preserve_ids", "0"}, {"@escape_char", "\\"}, {"@table_list_provided", "0"},
    {"@exclude_tables", "0"}, {"@recompute_values", "0"}, {"@make_auxiliary", "0"},
    {"@profiling_uses_single_dbspace", "0"}, {"@remove_encryption_from_tables", "0"},
    {"@refresh_mat_views", "0"}, {"@exclude_statistics", "0"}, {"@encrypted_output", "0"},
    {"@show_index_progress", "1"},
    // An extraction.
    {"@extracting", "0"}, {"@subscriber_username", ""}, {"@subscriber", ""}, {"@sitename", ""},
    {"@global_db_id", ""}, {"@exclude_procedures", "0"}, {"@exclude_views", "0"},
    {"@exclude_foreign_keys", "0"}, {"@exclude_triggers", "0"}, {"@include_where_subscribe", "0"},
    // The new database.
    {"@db_name", ""}, {"@log_name", ""}, {"@mlog_name", ""}, {"@page_size", ""},
    {"@char_coll_name", ""}, {"@char_coll_defn", ""}, {"@encrypted_tables", "0"},
    {"@encryption_alg", ""}, {"@encryption_key", ""},
    // Its column store, which is never striped.
    {"@vq_system_main_path", ""}, {"@vq_system_main_size", "0"}, {"@vq_system_reserve", "0"},
    {"@vq_system_main_raw", "0"}, {"@vq_verbose", "0"}, {"@vq_new_msg_file", ""},
    {"@vqunload_reloading_mpx", "0"}, {"@vq_striping_flag", "OFF"}, {"@vq_stripe_size_kb", "0"},
};
// clang-format on

struct UnloadState {
  // Empty until BuildDefinitions() has succeeded once in this session; BuiltDefinitions() tells
  // the two states apart by it.
  std::optional<Definitions> definitions;
};

// Creates the tables that the later steps fill, so it has to run before Initialize(), which writes
// to the dbspace mappings, and before BuildDefinitions(), which clears and fills the data tables.
// The first failure ends it, and the tables after that one are not made.
Status InstallUnload(Session& session) {
  for (const std::string_view name : kDataTables) {
    TRY(CreateWorkTable(session, name, "table_id int, user_name char(128), table_name char(128)"));
  }
  TRY(CreateWorkTable(session, "qd_unload_listed_table",
                      "user_name char(128), table_name char(128)"));
  TRY(CreateWorkTable(session, "qd_extract_columns",
                      "table_id int, column_id int, column_name char(128)"));
  // This server has no Java, so these two stay empty.
  TRY(CreateWorkTable(session, "qd_unload_table_used_java", "table_id int"));
  TRY(CreateWorkTable(session, "qd_unload_proc_used_java", "proc_id int"));
  TRY(CreateWorkTable(session, "vq_unload_dbspace_mappings",
                      "file_id int, file_name long varchar, is_raw bit"));
  return CreateMessageTable(session, kMessages);
}

// No file is read: a script name only selects a built-in function. A NULL argument has empty bytes
// and therefore ends in the error, like any unknown name.
Status ExecScript(ProcedureCall& call) {
  const std::string& name = call.arguments[0].bytes();
  if (name == "unloadold.sql") return InstallUnload(call.session);
  if (name == "vq_verify_reload.sql") return InstallVerification(call.session);
  return Fail(Code::kItemNotFound, "There is no script '", name, "'.");
}

// The formats are those in which dates and times lose nothing.
Status Initialize(ProcedureCall& call) {
  // The variables come first because the later steps read their switches from them, such as
  // @extracting in BuildDefinitions().
  CreateVariables(call.session, kVariables);
  const DateFormats formats;
  Frame frame(call.session, call.caller);
  for (const auto& [option, format] :
       {std::pair{"date_format", formats.date}, std::pair{"time_format", formats.time},
        std::pair{"timestamp_format", formats.timestamp},
        std::pair{"timestamp_with_time_zone_format", formats.zoned}}) {
    // The options are set as temporary ones. They matter for the script and the data, where dates
    // and times are written as text and have to be read back unchanged.
    TRY(call.session.options().Set(frame, /*temporary=*/true, "", option, format));
  }
  // The constant 0 fills is_raw, so each file is recorded as not raw.
  return Work(call.session,
              "insert into vq_unload_dbspace_mappings select file_id, file_name, 0 from "
              "SYS.SYSVQFILE")
      .status();
}

// Broken views do not make the call fail. Each leaves a warning with its full text, from which
// someone can make the view again by hand in the new database.
Status CheckReloadPossible(ProcedureCall& call) {
  for (const TableDefPtr& view : TRY(BrokenViews(call.session))) {
    TRY(AddMessage(call.session, kMessages, Severity::kWarning,
                   Concat("View ", view->owner, '.', view->name,
                          " no longer works and is left out. It was: ", view->view_text)));
  }
  return {};
}

// The script has no statements for synchronization subscriptions, and a migration must not lose
// them unnoticed.
Status RefuseSynchronization(Session& session) {
  // The table is looked up first because a query on a missing table would fail; a database without
  // it has no subscriptions to lose.
  if (!TRY(session.catalog().FindTable({"SYS", "SYSSYNC"}, kSysUser))) return {};
  // One row is enough to decide, so the query asks for no more.
  if (TRY(session.Query("select first 1 from SYS.SYSSYNC")).empty()) return {};
  return Fail(Code::kNotImplemented,
              "The schema of a database with synchronization subscriptions cannot be unloaded.");
}

// Selects the objects, fills the work tables, writes the script and keeps the result for
// ScriptSection() and other callers of BuiltDefinitions(). It may be called again, for instance
// after a change of the variables, and then replaces what the last call left.
Status BuildDefinitions(ProcedureCall& call) {
  Session& session = call.session;
  Selection selection = TRY(SelectObjects(session));
  // A run that unloads only data writes no schema, so subscriptions do not stop it unless it is an
  // extraction.
  if (selection.schema || IsSet(session, "@extracting")) TRY(RefuseSynchronization(session));
  for (const std::string_view work_table : kDataTables) {
    // The delete stands before the test for data. A repeated call therefore makes no duplicates,
    // and a run without data leaves both tables empty rather than with rows of an earlier run.
    TRY(Work(session, Concat("delete from ", work_table)));
    if (!selection.data) continue;
    for (const TableDefPtr& table : selection.tables) {
      // Two selected tables make four inserts, two into each work table. Names go in as
      // parameters, so quotes in them need no care.
      TRY(Work(session, Concat("insert into ", work_table, " values (?, ?, ?)"),
               {Value::Integer(table->id), Value::Text(table->owner), Value::Text(table->name)}));
    }
  }
  if (IsSet(session, "@extracting")) TRY(FillExtractedColumns(session, selection));
  ReloadScript script = TRY(WriteReloadScript(session, selection, call.arguments[0].bytes()));
  // This comes last: the script is written from `selection`, which is moved away here, and a
  // failure in an earlier step leaves the previous definitions in place.
  session.State<UnloadState>().definitions = {std::move(selection), std::move(script)};
  return {};
}

// Gives one part of the script that BuildDefinitions() has stored; it writes nothing itself, so
// changed variables have no effect until the definitions are built again.
Result<Value> ScriptSection(Frame& frame, Arguments arguments) {
  const ReloadScript& script = TRY(BuiltDefinitions(frame.session))->script;
  const std::string& name = arguments[0].bytes();
  if (name == "preload") return Value::Text(script.preload);
  if (name == "indexes") return Value::Text(script.indexes);
  if (name == "postload") return Value::Text(script.postload);
  // The order is that in which the parts must run: tables first, then their indexes, then what
  // follows.
  if (name == "all") return Value::Text(script.preload + script.indexes + script.postload);
  return Fail(Code::kItemNotFound, "A reload script has no section '", name, "'.");
}

// The unload looks for it in the catalog. No database of this server is part of a multiplex.
Status SeedMultiplexProcedure(Session& session) {
  constexpr std::string_view kName = "sp_vqmpxversioninfo";
  // Both :id markers take the first value, 202, and the four question marks take the rest, so five
  // values fill six columns.
  return session.Run("insert into SYS.SYSPROCEDURE values (:id, :id, ?, ?, ?, ?)",
                     {Value::Integer(kMultiplexProcedure), Value::Integer(kDboUser),
                      Value::Text(kName), NameKeyOf(kName),
                      Value::Text(Concat("create procedure dbo.", kName,
                                         "() result(ServerType char(1)) begin select 'S'; end"))});
}

}  // namespace

// The pointer leads into the session's state. The next successful BuildDefinitions() overwrites
// what it points to, so callers should use it at once and not keep it across calls.
Result<const Definitions*> BuiltDefinitions(Session& session) {
  const std::optional<Definitions>& definitions = session.State<UnloadState>().definitions;
  if (definitions) return &*definitions;
  return Fail(Code::kItemNotFound, "qd_unload_build_definitions has not been called.");
}

// Makes the steps above callable from SQL. A client calls them in this order: qd_exec_script for
// the work tables, qd_unload_initialize for the variables, qd_unload_build_definitions, and then
// f_unload_script once for each section it wants.
void RegisterUnloadProcedures(Registry& registry) {
  registry.AddSystemTable(kUserTypeTable,
                          "create table SYS.SYSUSERTYPE(type_id smallint primary key,"
                          " type_name varchar(128) not null, domain_id smallint not null)");
  registry.AddSeed(SeedMultiplexProcedure);
  RegisterReplicationRestore(registry);

  // It names what the program that runs a script is to fill in: the key of the data files.
  registry.AddStatement("parameters", [](Parser& parser) {
    // The names are parsed and dropped. They must still be consumed, or the parser would be left
    // standing in the middle of the statement.
    parser.Names();
    return MakeStatement([](Frame&) { return Status(); });
  });

  constexpr Access kDba = Access::kDbaOnly;
  registry.AddProcedure("qd_exec_script(in filename char(128))", kDba, ExecScript);
  registry.AddProcedure("qd_unload_initialize()", kDba, Initialize);
  registry.AddProcedure("vq_unload_check_schema_reload_possible()", kDba, CheckReloadPossible);
  registry.AddProcedure("qd_unload_build_definitions(in directory long varchar)", kDba,
                        BuildDefinitions);
  registry.AddFunction("f_unload_script", {.parameters = {Domain::kLongVarchar},
                                           .result = Returns(Domain::kLongVarchar),
                                           .body = ScriptSection});
  // This one needs no built definitions, but it reads variables such as @db_name and @page_size,
  // so the client has to set those before the call.
  registry.AddFunction("f_unload_create_database",
                       {.result = Returns(Domain::kLongVarchar),
                        .body = [](Frame& frame, Arguments) -> Result<Value> {
                          return Value::Text(TRY(CreateDatabaseStatement(frame.session)));
                        }});
}

}  // namespace dbserver
