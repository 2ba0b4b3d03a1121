/* The synchronization client: its parameter record, the command-line parser that fills it, and the
 * status reports that the host receives while a synchronization runs. */
#ifndef ADMINTOOL_SYNC_H
#define ADMINTOOL_SYNC_H

#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADMINTOOL_SYNC_VERSION 16000

/* Shows the usage text of the host program. */
typedef short (*USAGE_CALLBACK)(const char* text);
/* Receives one of the SYNC_STATUS_ codes with its record (null and 0 where none is named). */
typedef short (*SYNC_STATUS_CALLBACK)(uint32_t code, void* data, uint32_t length);

/* One upload definition: the publications or subscriptions of one upload, with its own extended
 * options. The parser copies `pub_name` and `subscription`; `ext_opt` points at the caller's text.
 */
typedef struct a_syncpub {
  struct a_syncpub* next;
  char* pub_name;     /* a list of publication names */
  char* subscription; /* a list of subscription names */
  char* ext_opt;
} a_syncpub;

/* The parameter record. The host owns it and every text it points to for the whole call; the
 * client reads it once at entry and writes only `msgqueuertn` (when null) and `dlg_info_msg`.
 * Texts that the parser stores point into the arguments it was given, which it may shorten in place
 * (an enclosing pair of brackets is dropped). */
typedef struct a_sync_db {
  unsigned short version; /* ADMINTOOL_SYNC_VERSION */
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK confirmrtn;
  MSG_CALLBACK logrtn;
  SET_WINDOW_TITLE_CALLBACK set_window_title_rtn;
  MSG_QUEUE_CALLBACK msgqueuertn;
  MSG_CALLBACK progress_msg_rtn;
  SET_PROGRESS_CALLBACK progress_index_rtn;
  USAGE_CALLBACK usage_rtn;
  SYNC_STATUS_CALLBACK status_rtn;
  MSG_CALLBACK warningrtn;
  a_syncpub* upload_defs;
  a_syncpub* last_upload_def;
  char* offline_dir; /* the directory of the transaction logs */
  char* include_scan_range;
  char* raw_file; /* receives a copy of the upload */
  char* log_file_name;
  char* apply_dnld_file;
  char* create_dnld_file;
  char* dnld_file_extra;
  char* encrypted_stream_opts;
  char** argv; /* the host's command line, null-terminated */
  char** ce_argv;
  char** ce_reproc_argv;
  char* connectparms; /* of the local database */
  char* extended_options;
  char* default_window_title;
  char* tvpassword;
  char* new_tvpassword;
  char* encryption_key;
  char* user_name;
  char* sync_params; /* authentication parameters, a comma list */
  char* preload_dlls;
  char* sync_profile;
  char* sync_opt; /* the first per-synchronization option of the command line */
  uint32_t no_offline_logscan;
  uint32_t debug_dump_size;
  uint32_t dl_insert_width;
  uint32_t log_size;
  uint32_t hovering_frequency; /* seconds */
  uint32_t est_upld_row_cnt;
  uint32_t dnld_read_size;
  uint32_t dnld_fail_len;
  uint32_t upld_fail_len;
  uint32_t server_port;
  uint32_t dlg_info_msg;
  uint32_t min_cache;
  char min_cache_suffix; /* 'B' bytes, 'P' percent */
  uint32_t max_cache;
  char max_cache_suffix;
  uint32_t init_cache;
  char init_cache_suffix;
  int32_t background_retry;

  unsigned ping : 1;
  unsigned dnld_gen_num : 1;
  unsigned background_sync : 1;
  unsigned kill_other_connections : 1;
  unsigned continue_download : 1;
  unsigned download_only : 1;
  unsigned ignore_hook_errors : 1;
  unsigned ignore_scheduling : 1;
  unsigned autoclose : 1;
  unsigned changing_pwd : 1;
  unsigned ignore_hovering : 1;
  unsigned persist_connection : 1;
  unsigned allow_schema_change : 1;
  unsigned retry_remote_behind : 1;
  unsigned server_mode : 1;
  unsigned trans_upload : 1;
  unsigned retry_remote_ahead : 1;
  unsigned upload_only : 1;
  unsigned verbose_minimum : 1;
  unsigned hide_conn_str : 1;
  unsigned hide_tv_pwd : 1;
  unsigned verbose_row_cnts : 1;
  unsigned verbose_option_info : 1;
  unsigned verbose_row_data : 1;
  unsigned verbose_hook : 1;
  unsigned verbose_upload : 1;
  unsigned verbose_msgid : 1;
  unsigned rename_log : 1;
  unsigned allow_outside_connect : 1;
  unsigned cache_verbosity : 1;
  unsigned connectparms_allocated : 1;
  unsigned debug : 1;

  unsigned debug_dump_char : 1;
  unsigned debug_dump_hex : 1;
  unsigned debug_page_offsets : 1;
  unsigned dl_use_put : 1;
  unsigned entered_dialog : 1;
  unsigned ignore_debug_interrupt : 1;
  unsigned lite_blob_handling : 1;
  unsigned no_schema_cache : 1;
  unsigned no_stream_compress : 1;
  unsigned output_to_file : 1;
  unsigned output_to_tarvos : 1;
  unsigned prompt_again : 1;
  unsigned prompt_for_encrypt_key : 1;
  unsigned strictly_ignore_trigger_ops : 1;
  unsigned use_fixed_cache : 1;
  unsigned use_hex_offsets : 1;
  unsigned use_relative_offsets : 1;
  unsigned used_dialog_allocation : 1;
  unsigned verbose : 1;
  unsigned verbose_download : 1;
  unsigned verbose_download_data : 1;
  unsigned verbose_protocol : 1;
  unsigned verbose_server : 1;
  unsigned verbose_upload_data : 1;
  unsigned protocol_add_cli_bit_to_cli_max : 1;
  unsigned protocol_add_cli_bit_to_cli_both : 1;
  unsigned protocol_add_serv_bit_to_cli_max : 1;
  unsigned protocol_add_serv_bit_to_cli_both : 1;
  unsigned protocol_add_serv_bit_to_serv_max : 1;
  unsigned protocol_add_serv_bit_to_serv_both : 1;
  unsigned strictly_free_memory : 1;
  unsigned : 0; /* bit 31 of the second word stays clear */

  unsigned reserved : 8;
} a_sync_db;

/* What the command-line parser met first of each scope, as the argument's text. */
typedef struct a_sync_parse_info {
  const char* sync_opt;
  const char* startup_opt;
} DbsyncParseCmdlineInfo;

/* The records of the status codes. Integers are in the host's byte order. */
typedef struct a_version_info {
  uint32_t version;
} a_version_info;

typedef struct a_begin_synch_status {
  char user_name[128]; /* terminated, cut to fit */
  char pub_names[256];
} a_begin_synch_status;

typedef struct a_begin_logscan_status {
  int32_t rescan_log;
} a_begin_logscan_status;

typedef struct an_upload_ack {
  uint32_t upload_status;
} an_upload_ack;

/* The rows that a download applied; both 0 when it was rolled back. */
typedef struct an_end_download_status {
  uint32_t upsert_rows;
  uint32_t delete_rows;
} an_end_download_status;

typedef struct an_end_synch_status {
  int32_t exit_code;
  a_bool restart; /* the callback may set it to run the synchronization again */
} an_end_synch_status;

typedef enum a_sync_status_code {
  SYNC_STATUS_VERSION = 100,        /* a_version_info */
  SYNC_STATUS_BEGIN_SYNC = 101,     /* a_begin_synch_status */
  SYNC_STATUS_BEGIN_LOGSCAN = 102,  /* a_begin_logscan_status */
  SYNC_STATUS_END_LOGSCAN = 103,    /* */
  SYNC_STATUS_CONNECTING = 104,     /* */
  SYNC_STATUS_DISCONNECTED = 105,   /* */
  SYNC_STATUS_BEGIN_UPLOAD = 106,   /* */
  SYNC_STATUS_END_UPLOAD = 107,     /* */
  SYNC_STATUS_WAIT_DOWNLOAD = 108,  /* */
  SYNC_STATUS_UPLOAD_ACK = 109,     /* an_upload_ack */
  SYNC_STATUS_BEGIN_DOWNLOAD = 110, /* */
  SYNC_STATUS_END_DOWNLOAD = 111,   /* an_end_download_status */
  SYNC_STATUS_END_SYNC = 112        /* an_end_synch_status */
} a_sync_status_code;

/* The results of DbtvsyncParseCmdline. */
#define SYNC_PARSE_OK 1
#define SYNC_PARSE_BAD_PARAMETER 2
#define SYNC_PARSE_LIST_SWITCH 6 /* the host is to list the switches; `*badparm` is all ones */

/* The external-function interface through which the database server runs the client inside
 * itself. Value 0 is the function's result; values 1 to 4 are its arguments. */
typedef struct an_extfn_value {
  void* data;          /* the value's bytes; null for a NULL */
  uint32_t piece_len;  /* bytes at `data` */
  uint32_t len_total;  /* bytes of the whole value */
  unsigned short type; /* DT_VARCHAR or DT_FIXCHAR for a text */
} an_extfn_value;

typedef struct an_extfn_api {
  /* Fetches value `arg_num`; 0 when it cannot. */
  short (*get_value)(void* arg_handle, uint32_t arg_num, an_extfn_value* value);
  /* Sets value `arg_num` (0, the result); 0 when it cannot. */
  short (*set_value)(void* arg_handle, uint32_t arg_num, an_extfn_value* value, short append);
} an_extfn_api;

/* The version of the external-function interface that the in-server entry is written for. */
#define ADMINTOOL_EXTFN_API_VERSION 2

/* Runs the synchronization client with the options of `record`: one worker thread runs the
 * synchronizations while the caller's thread pumps `msgqueuertn` (stored into the record when it
 * is null). Returns the exit code: 0 when no synchronization of the run failed. Calls of one
 * process run one at a time. */
ADMINTOOL_API unsigned short DBSynchronizeLog(a_sync_db* record);
/* The same entry under its older name. */
ADMINTOOL_API unsigned short DBSyncronizeLog(a_sync_db* record);

/* The routine that the client stores into `msgqueuertn` when it is null: waits `wait_ms`
 * milliseconds, or less when the running synchronization's worker ends meanwhile (at once when no
 * worker is running), and answers 1. A host's own routine can do its waiting through it, so that
 * the run ends as soon as its work does. */
ADMINTOOL_API short DefMsgQueueRtn(uint32_t wait_ms);

/* The entry through which the database server runs the client as an external function: values 1
 * to 4 are the local connection string, the publication, an options text and an output file (or
 * NULL); value 0 receives the final progress text. */
ADMINTOOL_API void InternalDBSynchronizeLog(const an_extfn_api* api, void* arg_handle);
/* ADMINTOOL_EXTFN_API_VERSION. */
ADMINTOOL_API uint32_t extfn_use_new_api(void);

/* Fills `record` from `argv` (null-terminated; argv[0] is the program). A bad argument gives
 * SYNC_PARSE_BAD_PARAMETER with its index in `*badparm`; nothing is reported. Upload definitions
 * are allocated and stay with the record until DbtvsyncFreeCmdMem. `info` may be null. */
ADMINTOOL_API int DbtvsyncParseCmdline(a_sync_db* record, char** argv, unsigned* badparm,
                                       DbsyncParseCmdlineInfo* info);

/* Zeroes the record, then sets `hide_conn_str`, `hide_tv_pwd` and `est_upld_row_cnt` 10003. The
 * caller sets `version` and the callbacks. */
ADMINTOOL_API void DbtvsyncInitCmdObj(a_sync_db* record);

/* Appends an upload definition for a copy of `subscription`. 0 without memory. */
ADMINTOOL_API a_bool DbtvsyncStoreSub(a_sync_db* record, const char* subscription);

/* Free the upload definitions that parsing allocated, and clear the record's list. */
ADMINTOOL_API void DbtvsyncFreeUploadDefs(a_sync_db* record);
ADMINTOOL_API void DbtvsyncFreeCmdMem(a_sync_db* record);

#ifdef __cplusplus
}
#endif

#endif
