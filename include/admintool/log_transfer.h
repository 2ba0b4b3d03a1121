/* Feeding a replication server from a transaction log, as commands of the log transfer language.
 *
 * An agent opens a handle with DBTLTMInit, moves to the last queue id that the server has with
 * DBTLTMProcessLog(handle, qid, 1), and then calls DBTLTMProcessLog(handle, NULL, 0) for as long as
 * it likes. A handle belongs to one thread at a time. */
#ifndef ADMINTOOL_LOG_TRANSFER_H
#define ADMINTOOL_LOG_TRANSFER_H

#include <admintool/names.h>
#include <admintool/progress.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The characters of a queue id, with its terminator. */
enum { LTL_QID_SIZE = 65 };

/* The kinds of command. */
enum { LTL_BEGIN = 0, LTL_NORMAL = 100, LTL_COMMIT = 200 };

/* One command, valid only during the callback. It is terminated, but the data of a long value can
 * hold NUL bytes as well. */
typedef struct a_ltl_info {
  const char* command_buffer;
  uint32_t command_buffer_size; /* with the terminator */
  uint32_t op_type;
} a_ltl_info;

/* The three forms of the command callback. Zero ends the scan with result 1. */
typedef a_bool (*LTL_CALLBACK)(a_ltl_info* command);
typedef a_bool (*NEW_LTL_CALLBACK)(void* user_data, a_ltl_info* command);
typedef a_bool (*NEW_LTL_CALLBACK2)(void* user_data, a_ltl_info* command, a_redo_pos commit_pos);

/* The caller's own record, which the library only passes back. */
typedef struct a_yield_parm a_yield_parm;

/* Called after every log record. The scan stops, with result -101, when the older form has left
 * `*shutdown` set, or when the newer form returns non-zero. */
typedef void (*YIELD_CALLBACK)(void);
typedef a_bool (*NEW_YIELD_CALLBACK)(a_yield_parm* parm);

/* Only the fields of the record's version are read, so an older record may be shorter. It need not
 * outlive DBTLTMInit. */
typedef struct a_dbtltm_info {
  MSG_CALLBACK error_rtn;
  MSG_CALLBACK msg_rtn;
  LTL_CALLBACK ltl_callback;    /* up to version 4 */
  p_name user_list;             /* whose work is left out */
  const char* conn_parms;       /* the database; its server and database names go into commands */
  const char* transaction_logs; /* the directory of old logs */
  unsigned batch : 1;           /* not used */
  unsigned has_apc_fields : 1;
  unsigned blob_support : 1; /* send long values; needs an `ltl_version` above 100 */
  unsigned has_ltl_version : 1;
  unsigned has_version : 1;
  a_bool* shutdown;
  YIELD_CALLBACK yield_callback; /* up to version 4 */
  a_bool debug_mode;             /* trace every record */

  const char* apc_userid; /* with `has_apc_fields`: the login named in each begin command */
  const char* apc_password;
  uint32_t blob_threshold_len; /* with `blob_support` */
  uint32_t ltl_version;        /* with `has_ltl_version`; otherwise 100 */
  uint32_t version;            /* with `has_version`; otherwise 0 */

  /* From version 1. */
  const char* offline_log_file; /* read this file, and not the running database's log */

  /* From version 2, with an `ltl_version` above 102. */
  a_bool rep_func; /* procedures are replicated functions */

  /* From version 3. */
  a_bool backup_only; /* send only what has been backed up */
  a_bool whole_tran;  /* after a move, send an interrupted transaction again from its start */
  a_bool reserved_1;
  a_redo_pos reserved_2;
  a_redo_pos reserved_3;

  /* From version 4: pictures for values. */
  const char* date_format;     /* "yyyy-mm-dd" */
  const char* time_format;     /* "hh:nn:ss.Sss" */
  const char* datetime_format; /* the two together */

  /* From version 5. */
  NEW_YIELD_CALLBACK new_yield_callback;
  a_yield_parm* yield_parm;
  NEW_LTL_CALLBACK new_ltl_callback; /* up to version 9 */
  void* ltl_parm;                    /* the command callback's user data */
  MSG_CALLBACK log_rtn;
  a_bool use_hex_offsets; /* these three choose the form of positions in messages */
  a_bool use_relative_offsets;
  a_bool debug_page_offsets;
  uint32_t debug_dump_size;

  /* From version 3, so records of versions 3 and 4 must reach this far. */
  const char* include_scan_range; /* "start,stop" in decimal log positions; overrides queue ids */

  /* From version 6. */
  UPDATE_GUI_PROC* update_gui;
  a_update_gui_parms* update_parm;

  const char* encryption_key;          /* from version 7 */
  a_bool qualify_owners;               /* from version 8: name tables with their owners */
  MSG_CALLBACK warning_rtn;            /* from version 9 */
  NEW_LTL_CALLBACK2 new_ltl_callback2; /* from version 10 */
} a_dbtltm_info, *p_dbtltm_info;

typedef struct a_ltm_info a_ltm_info;

/* Opens the log. Returns 0 and the handle; or 1, or 4 without memory, and a null handle. */
ADMINTOOL_API short DBTLTMInit(a_ltm_info** ltm_info_ptr, const a_dbtltm_info* dbtltm_info);

/* Delivers the commands up to the position of `qid` or, with `do_move`, passes over them. A null
 * `qid` is the end of the log when delivering and the oldest log when moving; an empty one, or one
 * of zeros, is the position last recorded by DBTLTMSetTrunc.
 *
 *   0     the position was reached
 *   -100  the end of the running database's log was reached: call again later
 *   253   the end of the log file was reached
 *   -101  stopped through the yield callback
 *   -102  the log was truncated or backed up: close the handle and open another
 *   -103  the log was renamed: likewise
 *   1     failure        2  a corrupt log or an unreadable queue id
 *   4     out of memory  247  the position is not in the log */
ADMINTOOL_API short DBTLTMProcessLog(a_ltm_info* ltm_info, const char* qid, a_bool do_move);

/* Tells the database that the replication server has confirmed `qid`, so that the log before it may
 * go. Returns 1, or 0 for an unreadable queue id and when the database refuses. */
ADMINTOOL_API a_bool DBTLTMSetTrunc(a_ltm_info* ltm_info, const char* qid);

/* Closes the handle, which may be null. */
ADMINTOOL_API void DBTLTMFini(a_ltm_info* ltm_info);

#ifdef __cplusplus
}
#endif

#endif
