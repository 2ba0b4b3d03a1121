/*
 * Splits the host's flat parameter record into the options of the run and those of one
 * synchronization, and measures the output log. Both conversions are plain field-by-field copies:
 * integer flags become bool, numbers pass unchanged, and texts, lists and callbacks are copied as
 * pointers. The host's buffers must therefore outlive the returned records. No option is checked
 * against another or parsed here; that is left to the code that reads the records.
 */
#include "sync/local/options/run_options.h"

#include <fcntl.h>

#include <cstdint>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"

namespace admintool::sync {

// Every failure gives 0, so a caller cannot tell an unreadable log from an empty one.
uint32_t OutputLogSize(const char* log_file_name) {
  if (log_file_name == nullptr || *log_file_name == '\0') return 0;
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_CLOEXEC
  // keeps the descriptor out of programs the process starts. UniqueFd closes it on each return
  // below.
  const UniqueFd file(_posix_open(log_file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return 0;
  // The offset of the end is the size. Something that cannot seek, such as a pipe, gives a
  // negative result and so counts as 0.
  const int64_t size = _posix_lseek(file.get(), 0, SEEK_END);
  if (size < 0) return 0;
  // Compared in 64 bits before narrowing: a log of 5368709120 bytes gives 4294967295, where a bare
  // cast would wrap to 1073741824.
  return size > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(size);
}

// A field added to both records also needs a line here. Without it the code still compiles, and
// the option silently keeps the default from the struct.
DbsyncStartupCmd StartupCmdFrom(const a_sync_db& record) {
  DbsyncStartupCmd cmd;
  // Any nonzero value counts as set; the same test is used for every flag below.
  cmd.allow_outside_connect = record.allow_outside_connect != 0;
  cmd.allow_schema_change = record.allow_schema_change != 0;
  // Only the pointer to the array is taken, so later changes the host makes to the array or its
  // strings show through.
  cmd.argv = record.argv;
  cmd.cache_verbosity = record.cache_verbosity != 0;
  cmd.ce_reproc_argv = record.ce_reproc_argv;
  cmd.connectparms = record.connectparms;
  cmd.debug = record.debug != 0;
  cmd.debug_dump_char = record.debug_dump_char != 0;
  cmd.debug_dump_hex = record.debug_dump_hex != 0;
  cmd.debug_dump_size = record.debug_dump_size;
  cmd.debug_page_offsets = record.debug_page_offsets != 0;
  cmd.default_window_title = record.default_window_title;
  cmd.dlg_info_msg = record.dlg_info_msg;
  cmd.encrypted_stream_opts = record.encrypted_stream_opts;
  // No copy of the key is made here; the text stays in the host's buffer.
  cmd.encryption_key = record.encryption_key;
  cmd.entered_dialog = record.entered_dialog != 0;
  cmd.hide_conn_str = record.hide_conn_str != 0;
  cmd.hide_tv_pwd = record.hide_tv_pwd != 0;
  cmd.hovering_frequency = record.hovering_frequency;
  cmd.ignore_hovering = record.ignore_hovering != 0;
  cmd.include_scan_range = record.include_scan_range;
  cmd.log_file_name = record.log_file_name;
  // A callback pointer, null when the record has none, as is status_rtn below.
  cmd.msgqueuertn = record.msgqueuertn;
  cmd.sync_profile = record.sync_profile;
  cmd.offline_dir = record.offline_dir;
  cmd.persist_connection = record.persist_connection != 0;
  cmd.server_mode = record.server_mode != 0;
  cmd.server_port = record.server_port;
  cmd.status_rtn = record.status_rtn;
  cmd.sync_opt = record.sync_opt;
  cmd.use_hex_offsets = record.use_hex_offsets != 0;
  cmd.use_relative_offsets = record.use_relative_offsets != 0;
  cmd.no_offline_logscan = record.no_offline_logscan != 0;
  // Each cache size travels with its suffix and is not scaled here: 50 with 'M' stays 50 and 'M',
  // so a reader must combine the two.
  cmd.min_cache = record.min_cache;
  cmd.min_cache_suffix = record.min_cache_suffix;
  cmd.max_cache = record.max_cache;
  cmd.max_cache_suffix = record.max_cache_suffix;
  cmd.init_cache = record.init_cache;
  cmd.init_cache_suffix = record.init_cache_suffix;
  cmd.use_fixed_cache = record.use_fixed_cache != 0;
  // These six flags are copied independently; a combination of them is neither refused nor
  // resolved here.
  cmd.protocol_add_cli_bit_to_cli_max = record.protocol_add_cli_bit_to_cli_max != 0;
  cmd.protocol_add_cli_bit_to_cli_both = record.protocol_add_cli_bit_to_cli_both != 0;
  cmd.protocol_add_serv_bit_to_cli_max = record.protocol_add_serv_bit_to_cli_max != 0;
  cmd.protocol_add_serv_bit_to_cli_both = record.protocol_add_serv_bit_to_cli_both != 0;
  cmd.protocol_add_serv_bit_to_serv_max = record.protocol_add_serv_bit_to_serv_max != 0;
  cmd.protocol_add_serv_bit_to_serv_both = record.protocol_add_serv_bit_to_serv_both != 0;
  cmd.strictly_free_memory = record.strictly_free_memory != 0;
  return cmd;
}

// Follows the same copying rules as StartupCmdFrom, including the need for a line per field.
DbsyncSyncCmd SyncCmdFrom(const a_sync_db& record) {
  DbsyncSyncCmd cmd;
  cmd.apply_dnld_file = record.apply_dnld_file;
  // Stays a signed number, so a negative value survives; do not turn it into a flag like its
  // neighbours.
  cmd.background_retry = record.background_retry;
  cmd.background_sync = record.background_sync != 0;
  cmd.changing_pwd = record.changing_pwd != 0;
  cmd.continue_download = record.continue_download != 0;
  cmd.create_dnld_file = record.create_dnld_file;
  cmd.dl_insert_width = record.dl_insert_width;
  cmd.dnld_fail_len = record.dnld_fail_len;
  cmd.dnld_file_extra = record.dnld_file_extra;
  cmd.dnld_gen_num = record.dnld_gen_num != 0;
  cmd.dnld_read_size = record.dnld_read_size;
  // Independent of upload_only below: if the host sets both, both arrive as true.
  cmd.download_only = record.download_only != 0;
  cmd.est_upld_row_cnt = record.est_upld_row_cnt;
  // Still the unparsed option text, which may itself contain passwords.
  cmd.extended_options = record.extended_options;
  // False here does not settle the matter: SetUploadInfo may still take the setting from the
  // extended options.
  cmd.ignore_hook_errors = record.ignore_hook_errors != 0;
  cmd.ignore_scheduling = record.ignore_scheduling != 0;
  cmd.kill_other_connections = record.kill_other_connections != 0;
  // Taken as the host gives it; OutputLogSize is not called here.
  cmd.log_size = record.log_size;
  cmd.tvpassword = record.tvpassword;
  cmd.new_tvpassword = record.new_tvpassword;
  cmd.no_stream_compress = record.no_stream_compress != 0;
  cmd.output_to_file = record.output_to_file != 0;
  cmd.ping = record.ping != 0;
  cmd.raw_file = record.raw_file;
  cmd.rename_log = record.rename_log != 0;
  cmd.retry_remote_ahead = record.retry_remote_ahead != 0;
  cmd.retry_remote_behind = record.retry_remote_behind != 0;
  cmd.strictly_ignore_trigger_ops = record.strictly_ignore_trigger_ops != 0;
  cmd.sync_params = record.sync_params;
  cmd.trans_upload = record.trans_upload != 0;
  // Points at the host's own publication list, which is not walked or copied here.
  cmd.upload_defs = record.upload_defs;
  cmd.upload_only = record.upload_only != 0;
  cmd.user_name = record.user_name;
  // The verbosity flags do not imply one another at this point: verbose alone leaves the specific
  // ones below false.
  cmd.verbose = record.verbose != 0;
  cmd.verbose_download = record.verbose_download != 0;
  cmd.verbose_download_data = record.verbose_download_data != 0;
  cmd.verbose_hook = record.verbose_hook != 0;
  cmd.verbose_minimum = record.verbose_minimum != 0;
  cmd.verbose_msgid = record.verbose_msgid != 0;
  cmd.verbose_option_info = record.verbose_option_info != 0;
  cmd.verbose_protocol = record.verbose_protocol != 0;
  cmd.verbose_row_data = record.verbose_row_data != 0;
  cmd.verbose_row_cnts = record.verbose_row_cnts != 0;
  cmd.verbose_server = record.verbose_server != 0;
  cmd.verbose_upload = record.verbose_upload != 0;
  cmd.verbose_upload_data = record.verbose_upload_data != 0;
  cmd.no_schema_cache = record.no_schema_cache != 0;
  return cmd;
}

}  // namespace admintool::sync
