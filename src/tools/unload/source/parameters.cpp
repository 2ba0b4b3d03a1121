/*
 * Hands the options of a run to the server as variables and as rows of a table list.
 * SetUnloadParameters walks the entries that Parameters builds and sends those whose condition
 * holds; for the others it leaves the variable as it is. SetMainStoreParameters sends the main
 * store's path and sizes, and DefineTableList looks up the user's table names in the catalog.
 */
#include "tools/unload/source/parameters.h"

#include "report/exported.h"
#include "sql/quoting.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

// A switch needs no value of its own, as "1" is the default.
struct Parameter {
  const char* variable;
  bool condition;
  std::string value = "1";
};

std::vector<Parameter> Parameters(an_unload_info& ui) {
  const an_unload_db& u = ui.uinfo;
  const bool extract = u.extract;
  const bool for_subscriber = extract && ui.subscriber;
  const auto text = [&](const char* given) { return FromOsCharset(ui, TextOrEmpty(given)); };
  // Each value is worked out even where its condition is false, so the null names and the missing
  // subscriber need their fallbacks. Entries with "0" work the other way round: with
  // `use_internal_unload` set nothing is sent for @internal_unload, and without it "0" is.
  return {
      {"@extracting", extract},
      {"@subscriber_username", for_subscriber, text(u.subscriber_username)},
      {"@subscriber", for_subscriber, std::to_string(ui.subscriber.value_or(0))},
      {"@sitename", extract && u.site_name != nullptr, text(u.site_name)},
      {"@exclude_procedures", extract && u.exclude_procedures},
      {"@exclude_views", extract && u.exclude_views},
      {"@exclude_foreign_keys", extract && u.exclude_foreign_keys},
      {"@exclude_triggers", extract && u.exclude_triggers},
      {"@data_only", u.unload_type == UNLOAD_DATA},
      {"@no_data", !ui.with_data()},
      {"@full_script", u.unload_type == UNLOAD_SCHEMA_FULL_SCRIPT},
      {"@name_order", u.unload_type == UNLOAD_SCHEMA_BY_NAME},
      {"@reloading", ui.reloading()},
      {"@internal_unload", !u.use_internal_unload, "0"},
      {"@internal_reload", !u.use_internal_reload, "0"},
      {"@preserve_ids", ui.publications_exist && !extract && u.preserve_ids},
      {"@escape_char", ui.escape_char() != kDefaultEscape, std::string(1, ui.escape_char())},
      {"@table_list_provided", u.table_list_provided != 0},
      {"@exclude_tables", u.table_list_provided && u.exclude_tables},
      {"@include_where_subscribe", extract && u.include_where_subscribe},
      {"@recompute_values", u.recompute != 0},
      {"@make_auxiliary", u.make_auxiliary != 0},
      {"@profiling_uses_single_dbspace", u.profiling_uses_single_dbspace != 0},
      {"@remove_encryption_from_tables", u.remove_encrypted_tables != 0},
      {"@refresh_mat_views", u.refresh_mat_view != 0},
      {"@exclude_statistics", u.suppress_statistics != 0},
      {"@encrypted_output", ui.encrypted_output()},
      {"@show_index_progress", u.no_reload_status != 0, "0"},
      {"@vq_new_msg_file", !ui.schema_only(), text(ui.new_msg_file.c_str())},
      {"@vqunload_reloading_mpx", !ui.schema_only() && ui.is_mpx},
  };
}

// Leaves the comparison, without regard to case, to the server: tname and Orders give upper( tname
// ) = upper( 'Orders' ).
std::string SameName(const char* column, std::string_view name) {
  return StringFormat("upper( %s ) = upper( %s )", column, QuoteLiteral(name).c_str());
}

}  // namespace

void SetUnloadParameters(an_unload_info& ui) {
  for (const Parameter& parameter : Parameters(ui)) {
    if (parameter.condition) SetVariable(*ui.cs, parameter.variable, parameter.value);
  }
}

// The settings come from `ui`, but they go to the connection of `cs`, which need not be `ui.cs`.
void SetMainStoreParameters(an_unload_info& ui, a_cursor_state& cs) {
  SetVariable(cs, "@vq_system_main_path", FromOsCharset(ui, GetMs_filename(ui)));
  SetVariable(cs, "@vq_system_main_size", std::to_string(ui.uinfo.ms_size));
  SetVariable(cs, "@vq_system_reserve", std::to_string(ui.uinfo.ms_reserve));
  if (ui.ms_file_israwdevice) SetVariable(cs, "@vq_system_main_raw", "1");
}

void DefineTableList(an_unload_info& ui) {
  if (!ui.uinfo.table_list_provided) return;
  for (const a_name* entry = ui.uinfo.table_list; entry != nullptr; entry = entry->next) {
    const std::string name = FromOsCharset(ui, entry->name);
    const size_t dot = name.find('.');
    // "DBA.Orders" splits at the first dot into the owner DBA and the table Orders. Without a dot,
    // npos + 1 wraps round to 0, so the whole name is the table, and it matches under any owner
    // that is not excluded below.
    std::string condition = SameName("tname", name.substr(dot + 1));
    if (dot != std::string::npos) condition += " and " + SameName("creator", name.substr(0, dot));
    // Stores the names as the catalog spells them. An entry that matches nothing adds no row, and
    // the tables of the three excluded owners are left out even when they are named.
    ExecImmediate(*ui.cs,
                  "insert into qd_unload_listed_table( user_name, table_name )"
                  " select creator, tname from SYS.SYSCATALOG where " +
                      condition + " and creator not in ( 'SYS', 'dv_systabgroup', 'QD_DEBUG' )");
  }
}

}  // namespace admintool::unload
