// The options of a run and of one synchronization, as the engine reads them from the parameter
// record. Texts and lists stay the host's: these records point into it.
#pragma once

#include <admintool/sync.h>

namespace admintool::sync {

// The options that hold for the whole run.
struct DbsyncStartupCmd {
  bool allow_outside_connect = false;
  bool allow_schema_change = false;
  char** argv = nullptr;
  bool cache_verbosity = false;
  char** ce_reproc_argv = nullptr;
  const char* connectparms = nullptr;
  bool debug = false;
  bool debug_dump_char = false;
  bool debug_dump_hex = false;
  uint32_t debug_dump_size = 0;
  bool debug_page_offsets = false;
  const char* default_window_title = nullptr;
  uint32_t dlg_info_msg = 0;
  const char* encrypted_stream_opts = nullptr;
  const char* encryption_key = nullptr;
  bool entered_dialog = false;
  bool hide_conn_str = false;
  bool hide_tv_pwd = false;
  uint32_t hovering_frequency = 0;
  bool ignore_hovering = false;
  const char* include_scan_range = nullptr;
  const char* log_file_name = nullptr;
  MSG_QUEUE_CALLBACK msgqueuertn = nullptr;
  const char* sync_profile = nullptr;
  const char* offline_dir = nullptr;
  bool persist_connection = false;
  bool server_mode = false;
  uint32_t server_port = 0;
  SYNC_STATUS_CALLBACK status_rtn = nullptr;
  const char* sync_opt = nullptr;
  bool use_hex_offsets = false;
  bool use_relative_offsets = false;
  bool no_offline_logscan = false;
  uint32_t min_cache = 0;
  char min_cache_suffix = 0;
  uint32_t max_cache = 0;
  char max_cache_suffix = 0;
  uint32_t init_cache = 0;
  char init_cache_suffix = 0;
  bool use_fixed_cache = false;
  bool protocol_add_cli_bit_to_cli_max = false;
  bool protocol_add_cli_bit_to_cli_both = false;
  bool protocol_add_serv_bit_to_cli_max = false;
  bool protocol_add_serv_bit_to_cli_both = false;
  bool protocol_add_serv_bit_to_serv_max = false;
  bool protocol_add_serv_bit_to_serv_both = false;
  bool strictly_free_memory = false;
};

// The options of one synchronization, from the record, a profile or a server-mode request.
struct DbsyncSyncCmd {
  const char* apply_dnld_file = nullptr;
  int32_t background_retry = 0;
  bool background_sync = false;
  bool changing_pwd = false;
  bool continue_download = false;
  const char* create_dnld_file = nullptr;
  uint32_t dl_insert_width = 0;
  uint32_t dnld_fail_len = 0;
  const char* dnld_file_extra = nullptr;
  bool dnld_gen_num = false;
  uint32_t dnld_read_size = 0;
  bool download_only = false;
  uint32_t est_upld_row_cnt = 0;
  const char* extended_options = nullptr;
  bool ignore_hook_errors = false;
  bool ignore_scheduling = false;
  bool kill_other_connections = false;
  uint32_t log_size = 0;
  const char* tvpassword = nullptr;
  const char* new_tvpassword = nullptr;
  bool no_stream_compress = false;
  bool output_to_file = false;
  bool ping = false;
  const char* raw_file = nullptr;
  bool rename_log = false;
  bool retry_remote_ahead = false;
  bool retry_remote_behind = false;
  bool strictly_ignore_trigger_ops = false;
  const char* sync_params = nullptr;
  bool trans_upload = false;
  const a_syncpub* upload_defs = nullptr;
  bool upload_only = false;
  const char* user_name = nullptr;
  bool verbose = false;
  bool verbose_download = false;
  bool verbose_download_data = false;
  bool verbose_hook = false;
  bool verbose_minimum = false;
  bool verbose_msgid = false;
  bool verbose_option_info = false;
  bool verbose_protocol = false;
  bool verbose_row_data = false;
  bool verbose_row_cnts = false;
  bool verbose_server = false;
  bool verbose_upload = false;
  bool verbose_upload_data = false;
  bool no_schema_cache = false;
};

DbsyncStartupCmd StartupCmdFrom(const a_sync_db& record);
DbsyncSyncCmd SyncCmdFrom(const a_sync_db& record);

// The size of the output log where a synchronization's own output begins: 0 without a log or
// when it does not open for reading, the largest 32-bit size for a larger log.
uint32_t OutputLogSize(const char* log_file_name);

}  // namespace admintool::sync
