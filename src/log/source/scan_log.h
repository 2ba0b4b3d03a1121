// The description of one scan of a transaction log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <admintool/progress.h>

#include "base/text/redo_pos.h"
#include "base/types.h"
#include "storage/log_records.h"
#include "storage/temp/stores/output_data.h"

namespace admintool {

class a_log_interface;
class Article;

enum an_app_type : uint8_t {
  APP_DUZODERU = 0,  // the send side of replication
  APP_DUDIDI = 1,    // log translation
  APP_DBTLTM = 2,    // log transfer
  APP_DBSYNC = 3,    // the synchronization client
};

enum a_read_mode : uint8_t {
  ONLINE_MODE = 0,   // pages come through the server
  OFFLINE_MODE = 1,  // from log files
  NO_MODE = 2,
};

enum a_verify_mode : uint8_t { VERIFY_NONE = 0, VERIFY_MODIFIED = 1, VERIFY_ALL = 2 };

// Values of `userlisttype`. Anything but kIncludeUsers leaves out the listed users.
inline constexpr char kAllUsers = 0;
inline constexpr char kIncludeUsers = 1;
inline constexpr char kExcludeUsers = 2;

// The synchronization definitions, as far as a scan needs them.
class SyncArticleSource {
 public:
  // Null when the table takes no part in synchronization.
  virtual Article* GetArticle(a_table_id table) = 0;

 protected:
  ~SyncArticleSource() = default;
};

// Filled by the application. An empty text and an empty callback count as not given.
struct a_scan_log {
  an_app_type app_type = APP_DUZODERU;

  // Where the log is.
  a_read_mode read_mode = ONLINE_MODE;
  std::string conn_parms;
  std::string conn_name;
  std::string logname;         // the one file of an offline scan
  std::string directory_name;  // of the old logs
  std::string mirror_path_name;
  std::string encryption_key;
  std::string util_name;            // the tool's name for the usage audit
  bool no_offline_logscan = false;  // do not look for old logs
  bool vq_disabled = false;         // refuse a log of the analytic store
  bool zero_is_soal = false;        // position 0 is the start of the active log, not of the oldest
  bool latest_backup = false;       // stop at the position of the latest backup
  bool rename_log = false;          // have the server rename a log of at least `log_size` bytes
  uint32_t log_size = 0;
  a_redo_pos min_confirmed_pos = kNoRedoPos;  // old logs are kept while a client is this far behind

  // Who gets what is read. The back-end and `sync_info` must outlive the scan.
  a_log_interface* log_interface = nullptr;
  a_output_func output_func;
  SyncArticleSource* sync_info = nullptr;

  MSG_CALLBACK errorrtn = nullptr;
  MSG_CALLBACK msgrtn = nullptr;
  MSG_CALLBACK logrtn = nullptr;
  MSG_CALLBACK warningrtn = nullptr;
  bool quiet = false;
  std::function<void(a_gui_status status, uint64_t begin_or_where, uint64_t end)> update_gui;
  // Where update_gui does nothing with an indicator update beneath *quiet_indicator_below, the
  // scan leaves such updates out; it reads the mark anew for each. Null: all are passed on.
  const uint64_t* quiet_indicator_below = nullptr;
  std::function<bool()> yield_callback;  // asked after every record; true stops the scan

  // Which work is delivered.
  std::vector<std::string> userlist;
  char userlisttype = kAllUsers;
  std::string include_tables;  // "owner.table" or "table", separated by commas
  std::string include_publications;
  bool remove_rollback = false;        // discard the transactions that were rolled back
  bool chronological_order = false;    // all connections share one store
  bool include_trigger_trans = false;  // with neither of these, stores drop trigger actions
  bool comment_trigger_trans = false;
  bool generate_reciprocals = false;
  bool scan_range = false;  // positions are the user's, and need not lie between two records
  bool match_mode = false;  // deliver only the transaction that received `match_pos`
  a_redo_pos match_pos = 0;
  bool force_chaining = false;  // follow Replay records even to definitions already known
  bool rep_func = false;        // procedures are replicated functions

  // A damaged stretch is passed over once this many good records and bytes follow it.
  bool force_recovery = false;
  uint32_t recovery_ops = 0;
  uint32_t recovery_bytes = 0;

  // The form of values.
  bool use_binary_values = false;  // raw bytes in place of text
  bool blob_support = false;       // keep long values in stores; otherwise they are discarded
  bool check_datatype = false;     // a value is long by its column's type, not by its length
  uint32_t blob_threshold_len = 0;
  std::string datetime_format;
  std::string datetimeoffset_format;
  std::string time_format;
  std::string date_format;
  bool extra_audit = false;  // audit lines begin with the bracketed machine form
  uint32_t memory = 0;       // bytes of cache for the stores; 0 is their default

  // The form of positions, and the record trace.
  bool use_hex_offsets = false;
  bool use_relative_offsets = false;
  bool debug_page_offsets = false;
  bool debug = false;
  uint32_t debug_dump_size = 0;  // bytes of each record to show
  bool debug_dump_hex = false;
  bool debug_dump_char = false;
  // Set by tests alone: every record is read the general way, without the shortcuts for common
  // ones, which must come to the same.
  bool long_way = false;

  // Read by back-ends alone.
  uint32_t since_time = 0;
  a_verify_mode verify = VERIFY_NONE;
  bool since_checkpoint = false;
  bool ansi_sql = false;
  bool omit_comments = false;
  bool include_audit = false;
  bool debug_courion = false;
  bool show_undo = false;
  bool qualify_owners = false;
  bool quote_all_identifiers = false;
  uint32_t ltl_version = 0;
  bool has_apc_fields = false;
  std::string apc_userid;
  std::string apc_password;

  // Set by DBScanLogInit from the log's header, before the back-end starts.
  uint16_t version = 0;
  uint16_t gen = 0;
  a_redo_pos log_start_pos = 0;
  uint32_t log_page_size = 0;

  a_redo_pos_format position_format() const {
    return {use_hex_offsets, use_relative_offsets, debug_page_offsets, log_start_pos,
            log_page_size};
  }
};

// What an application may change between the calls of a scan.
struct ScanSettings {
  bool process_blobs = false;  // keep long values in stores, rather than skip them
  bool zero_is_soal = false;
  bool replay_msg = false;                // report once that the move through the logs is complete
  bool process_qid_pos_required = false;  // a move also takes in the record at its destination
};

// The points behind which the server may drop its log; the numbers are its backup operations.
enum class TruncationKind : uint8_t {
  kLogTransfer = 102,
  kReplication = 112,
  kSynchronization = 113,
};

}  // namespace admintool
