/* Translating a transaction log into an SQL script. */
#ifndef ADMINTOOL_TRANSLATE_LOG_H
#define ADMINTOOL_TRANSLATE_LOG_H

#include <admintool/names.h>
#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values of `userlisttype`. */
enum { TRANSLATE_ALL_USERS = 0, TRANSLATE_INCLUDE_USERS = 1, TRANSLATE_EXCLUDE_USERS = 2 };

/* Any text may be null. The library changes nothing but `userlist`. */
typedef struct a_translate_log {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK confirmrtn; /* asked before an existing script is replaced */
  MSG_CALLBACK statusrtn;  /* told each further percent that is done */
  MSG_CALLBACK logrtn;     /* warnings, and the trace of `debug` */

  const char* connectparms;   /* the running database; used without `logname` and `logs_dir` */
  const char* logname;        /* one log file */
  const char* sqlname;        /* the script to write */
  const char* encryption_key; /* of an encrypted log */
  const char* logs_dir;       /* a directory with a chain of logs */

  /* With `include_subsets`, where the wanted work came from and was meant for: "all" (the default),
   * "local", "CO" or "Courion", "DV" or "Dravel", "TV" or "Tarvos", separated by commas. A source
   * may be narrowed: "CO(101;102)" to remote users, "TV(sales;stock)" to publications. */
  const char* include_source_sets;
  const char* include_destination_sets;

  const char* include_scan_range; /* "start,stop" in decimal log positions; either may be empty */
  const char* dravel_users;       /* the replication server's maintenance users; "dbmaint,sa" */

  /* With either of these two filters the script has no transaction statements, so set
   * `remove_rollback` as well. */
  const char* include_tables;       /* "owner.table" or "table", separated by commas */
  const char* include_publications; /* "number" or "number:value,value", separated by ";" */

  const char* queueparms; /* not used */
  const char* match_pos;  /* see `match_mode` */

  /* With `include_subsets` the maintenance users may be appended to this list, each in a block from
   * malloc that is then the caller's. */
  p_name userlist;

  uint32_t since_time;      /* begin at the last checkpoint before this date value */
  uint32_t debug_dump_size; /* with `debug`, the bytes of each record to show */
  uint32_t recovery_ops;    /* with `force_recovery`, the good records that must follow damage */
  uint32_t recovery_bytes;  /* and their good bytes */
  char userlisttype;        /* anything but TRANSLATE_INCLUDE_USERS leaves out the listed users */

  unsigned quiet : 1;                 /* no information and no progress */
  unsigned remove_rollback : 1;       /* leave out the work that was not committed */
  unsigned ansi_sql : 1;              /* no FIRST, and long values as literals of up to 2 MiB */
  unsigned since_checkpoint : 1;      /* begin at the last checkpoint */
  unsigned replace : 1;               /* replace an existing script without asking */
  unsigned include_trigger_trans : 1; /* write what triggers did */
  unsigned comment_trigger_trans : 1; /* or show it in comments */
  unsigned leave_output_on_error : 1; /* keep the partial script of a failed translation */
  unsigned debug : 1;                 /* trace every record */
  unsigned debug_courion : 1;         /* also show what replication would send */
  unsigned debug_dump_hex : 1;        /* show the traced bytes in hexadecimal */
  unsigned debug_dump_char : 1;       /* and as characters */
  unsigned debug_page_offsets : 1;    /* write positions as page and offset */
  unsigned omit_comments : 1;
  unsigned use_hex_offsets : 1;      /* write positions in hexadecimal */
  unsigned use_relative_offsets : 1; /* write positions from the start of the log file */
  unsigned include_audit : 1;        /* show audit records in comments */
  unsigned chronological_order : 1;  /* list all work in log order, as comments */
  unsigned force_recovery : 1;       /* go on behind a damaged stretch of the log */
  unsigned include_subsets : 1;      /* apply the source and destination sets */
  unsigned force_chaining : 1;       /* read again the definitions that the log refers back to */
  unsigned generate_reciprocals : 1; /* write the script that undoes the work on published tables */
  unsigned match_mode : 1;           /* only the transaction that received position `match_pos` */
  unsigned show_undo : 1;            /* keep the undone operations, and note each undo */
  unsigned extra_audit : 1;          /* audit lines also have a form for programs */
} a_translate_log;

/* Writes the log's transactions to the script, whole and in the order in which they ended. After a
 * failure the script is erased, unless `leave_output_on_error` is set.
 *
 *   0    success
 *   1    wrong version, contradictory options, replacement refused, or a log is missing or was
 *        restarted by the server meanwhile
 *   2    the log is corrupt
 *   3    the script or a temporary file cannot be written
 *   4    out of memory
 *   247  the scan range does not lie in the log
 *   255  a bad source or destination set */
ADMINTOOL_API short DUDidislateLog(a_translate_log* tinfo);

#ifdef __cplusplus
}
#endif

#endif
