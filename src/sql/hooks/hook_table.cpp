#include "sql/hooks/hook_table.h"

namespace admintool {
namespace {

using dict_entry::kNoDefault;
constexpr int kIn = dict_entry::kInput;
constexpr int kOut = dict_entry::kOutput;
constexpr int kInOut = kIn | kOut;
constexpr int kInGroup = kIn | dict_entry::kGroup | kNoDefault;

// Entries that many hooks of the synchronization client have.
constexpr a_dict_entry_defn kPublications{"publication", kInGroup};
constexpr a_dict_entry_defn kSubscriptions{"subscription", kInGroup};
constexpr a_dict_entry_defn kUser{"Tarvos user", kIn};
constexpr a_dict_entry_defn kVersion{"script version", kIn};
constexpr a_dict_entry_defn kVersionIfSet{"script version", kIn | kNoDefault};
constexpr a_dict_entry_defn kUserOrEmpty{"Tarvos user", kIn | kNoDefault, ""};
constexpr a_dict_entry_defn kVersionOrEmpty{"script version", kIn | kNoDefault, ""};
constexpr a_dict_entry_defn kErrorMessage{"error message", kIn};
constexpr a_dict_entry_defn kErrorId{"error id", kIn};
constexpr a_dict_entry_defn kUserState{"error hook user state", kInOut};

// clang-format off
constexpr a_proc_hook_defn kHooks[] = {
  {"zadiravo", "sp_hook_zadiravo_begin", {{{"extracted_db_global_id", kInOut}}}},

  {"duzoderu", "sp_hook_duzoderu_begin", {{{"send", kIn}, {"receive", kIn}}}},
  {"duzoderu", "sp_hook_duzoderu_end", {{{"send", kIn}, {"receive", kIn}, {"exit code", kIn}}}},
  {"duzoderu", "sp_hook_duzoderu_shutdown", {{
    {"send", kIn}, {"receive", kIn}, {"shutdown", kOut, "FALSE"}}}},
  {"duzoderu", "sp_hook_duzoderu_receive_begin", {}},
  {"duzoderu", "sp_hook_duzoderu_receive_end", {}},
  {"duzoderu", "sp_hook_duzoderu_send_begin", {}},
  {"duzoderu", "sp_hook_duzoderu_send_end", {}},
  {"duzoderu", "sp_hook_duzoderu_message_sent", {{{"remote user", kIn}}}},
  {"duzoderu", "sp_hook_duzoderu_message_missing", {{{"remote user", kIn}}}},
  {"duzoderu", "sp_hook_duzoderu_message_apply_begin", {{{"remote user", kIn}}}},
  {"duzoderu", "sp_hook_duzoderu_message_apply_end", {{{"remote user", kIn}}}},

  {"dbtvsync", "sp_hook_dbtvsync_begin", {{kPublications, kSubscriptions, kUser, kVersionIfSet}}},
  {"dbtvsync", "sp_hook_dbtvsync_delay", {{
    kPublications, kSubscriptions, kUser, {"delay duration", kOut, "0"},
    {"maximum accumulated delay", kOut, "4294967296"}, kVersionIfSet}}},
  {"dbtvsync", "sp_hook_dbtvsync_abort", {{
    kPublications, kSubscriptions, kUser, {"abort synchronization", kOut, "FALSE"},
    {"exit code", kInOut | kNoDefault}, kVersionIfSet}}},
  {"dbtvsync", "sp_hook_dbtvsync_end", {{
    kPublications, kSubscriptions, kUser, {"exit code", kIn}, {"restart", kOut, "NONE"},
    kVersionIfSet, {"upload status", kIn}, {"restartable download", kIn},
    {"restartable download size", kIn}, {"error hook user state", kIn}}}},
  {"dbtvsync", "sp_hook_dbtvsync_logscan_begin", {{
    kPublications, kSubscriptions, kUser, {"starting log offset", kInGroup},
    {"log scan retry", kIn}, kVersionIfSet}}},
  {"dbtvsync", "sp_hook_dbtvsync_logscan_end", {{
    kPublications, kSubscriptions, kUser, {"starting log offset", kInGroup},
    {"ending log offset", kIn}, {"log scan retry", kIn}, kVersionIfSet}}},
  {"dbtvsync", "sp_hook_dbtvsync_upload_begin", {{kPublications, kSubscriptions, kUser, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_upload_end", {{
    kPublications, kSubscriptions, kUser, {"upload status", kIn}, {"failure cause", kIn},
    {"authentication value", kIn}, {"authentication info", kIn}, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_upload_almost_all_sent", {{
    kPublications, kSubscriptions, kUser, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_log_ri_violation", {{
    kPublications, kSubscriptions, kUser, {"Foreign key table", kIn}, {"Primary key table", kIn},
    {"Role name", kIn}, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_ri_violation", {{
    kPublications, kSubscriptions, kUser, {"Foreign key table", kIn}, {"Primary key table", kIn},
    {"Role name", kIn}, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_begin", {{
    kPublications, kSubscriptions, kUser, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_end", {{kPublications, kSubscriptions, kUser, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_table_begin", {{
    kPublications, kSubscriptions, kUser, {"table name", kIn}, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_download_table_end", {{
    kPublications, kSubscriptions, kUser, {"table name", kIn}, {"upsert count", kIn},
    {"delete count", kIn}, kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_log_rescan", {{
    kPublications, kSubscriptions, kUser, {"discarded storage", kIn}, {"rescan", kOut, "FALSE"},
    kVersion}}},
  {"dbtvsync", "sp_hook_dbtvsync_process_exit_code", {{
    kPublications, kSubscriptions, {"Tarvos user", kIn, ""}, {"fatal error", kIn},
    {"aborted synchronization", kIn}, {"exit code", kIn}, {"last exit code", kIn},
    {"new exit code", kInOut}, {"script version", kIn, ""}}}},
  {"dbtvsync", "sp_hook_dbtvsync_validate_download_file", {{
    kPublications, kSubscriptions, kUser, {"file last download time", kIn},
    {"file next last download time", kIn}, {"file creation time", kIn}, {"user data", kIn},
    {"file generation number", kInGroup}, {"apply file", kInOut, "TRUE"},
    {"check generation number", kInOut, "TRUE"}, {"setting generation number", kIn}}}},
  {"dbtvsync", "sp_hook_dbtvsync_schema_upgrade", {{
    kPublications, kSubscriptions, kUser, kVersion, {"drop hook", kInOut, "NEVER"}}}},
  {"dbtvsync", "sp_hook_dbtvsync_set_extended_options", {{
    kPublications, kSubscriptions, kUser, {"extended options", kOut}}}},
  {"dbtvsync", "sp_hook_dbtvsync_all_error", {{
    kPublications, kSubscriptions, kUserOrEmpty, kVersionOrEmpty, kErrorMessage, kErrorId,
    kUserState}}},
  {"dbtvsync", "sp_hook_dbtvsync_communication_error", {{
    kPublications, kSubscriptions, kUserOrEmpty, kVersionOrEmpty, kErrorMessage, kErrorId,
    kUserState, {"stream error code", kIn}, {"system error code", kIn}}}},
  {"dbtvsync", "sp_hook_dbtvsync_sql_error", {{
    kPublications, kSubscriptions, kUserOrEmpty, kVersionOrEmpty, kErrorMessage, kErrorId,
    kUserState, {"SQL code", kIn}, {"SQL state", kIn}}}},
  {"dbtvsync", "sp_hook_dbtvsync_misc_error", {{
    kPublications, kSubscriptions, kUserOrEmpty, kVersionOrEmpty, kErrorMessage, kErrorId,
    kUserState}}},
  {"dbtvsync", "sp_hook_dbtvsync_tv_connect_failed", {{
    kPublications, kSubscriptions, kUser, kVersion, {"connection address", kInOut},
    {"connection type", kInOut}, {"user data", kInOut}, {"allow remote ahead", kInOut, "FALSE"},
    {"allow remote behind", kInOut, "FALSE"}, {"retry", kInOut, "FALSE"}}}},
  {"dbtvsync", "sp_hook_dbtvsync_set_tv_connect_info", {{
    kPublications, kSubscriptions, kUser, kVersion, {"connection address", kInOut},
    {"connection type", kInOut}}}},
  {"dbtvsync", "sp_hook_dbtvsync_set_upload_end_progress", {{
    kPublications, kSubscriptions, kUser, kVersion, {"end progress", kInOut | kNoDefault},
    {"end progress is bigint", kInOut, "FALSE"},
    {"generating download exclusion list", kIn, "FALSE"},
    {"start progress as bigint", kInGroup | kOut},
    {"start progress as timestamp", kInGroup | kOut}}}},
};
// clang-format on

}  // namespace

constinit const std::span<const a_proc_hook_defn> tool_hooks = kHooks;

}  // namespace admintool
