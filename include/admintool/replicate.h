/* The message-based replication agent. */
#ifndef ADMINTOOL_REPLICATE_H
#define ADMINTOOL_REPLICATE_H

#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADMINTOOL_REPLICATE_VERSION 16000

/* The parameter record of the replication agent. The caller owns the record and every text in it
 * for the whole call. Any callback and any text may be null. The agent changes the record: it sets
 * both `receive` and `send` when neither is set, and `batch` when a remote user is sent to
 * "always"; and it holds a counting wrapper of its own in `errorrtn` while it runs, putting the
 * caller's back before it returns. */
typedef struct a_remote_sql {
  unsigned short version; /* ADMINTOOL_REPLICATE_VERSION */
  MSG_CALLBACK confirmrtn;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_QUEUE_CALLBACK msgqueuertn;
  const char* connectparms;     /* of the database */
  const char* transaction_logs; /* the directory of the logs that sending scans */

  unsigned receive : 1;
  unsigned send : 1;
  unsigned verbose : 1;
  unsigned deleted : 1;
  unsigned apply : 1;
  unsigned batch : 1; /* one round of each side, then stop */
  unsigned more : 1;  /* `max_length` and `debug` count only with this */
  unsigned triggers : 1;
  unsigned debug : 1;
  unsigned rename_log : 1;
  unsigned latest_backup : 1;
  unsigned scan_log : 1;
  unsigned link_debug : 1;
  unsigned full_q_scan : 1;
  unsigned no_user_interaction : 1;
  unsigned unused : 1;

  uint32_t max_length;     /* the largest message in bytes; 25000 unless `more` is set */
  uint32_t memory;         /* in bytes, for received messages and for sending */
  uint32_t frequency;      /* not used */
  uint32_t threads;        /* apply workers; 0 applies on the agent's own connection */
  uint32_t operations;     /* operations per apply transaction */
  const char* queueparms;  /* not used */
  const char* locale;      /* not used */
  uint32_t receive_delay;  /* seconds between receive rounds */
  uint32_t patience_retry; /* receive rounds to wait for a missing message before asking again */
  MSG_CALLBACK logrtn;     /* what the rounds log; `msgrtn` when null */

  unsigned use_hex_offsets : 1; /* how log positions are shown */
  unsigned use_relative_offsets : 1;
  unsigned debug_page_offsets : 1;

  uint32_t debug_dump_size; /* not used */
  uint32_t send_delay;      /* seconds between send rounds; 0 takes them from the remote users */
  uint32_t resend_urgency;
  const char* include_scan_range; /* "start,stop" in decimal log positions */
  SET_WINDOW_TITLE_CALLBACK set_window_title_rtn;
  const char* default_window_title; /* the fixed end of every window title */
  MSG_CALLBACK progress_msg_rtn;
  SET_PROGRESS_CALLBACK progress_index_rtn;
  char** argv; /* the command line, null-terminated; listed with `verbose`, without secrets */
  uint32_t log_size;
  const char* encryption_key; /* of an encrypted database or log */
  const char* log_file_name;  /* the agent's own output log, which can be sent to the consolidated
                                 database */

  unsigned truncate_remote_output_file : 1; /* start `remote_output_file_name` empty */

  const char* remote_output_file_name; /* receives the output logs that remote agents send */
  MSG_CALLBACK warningrtn;             /* warnings; `logrtn` when null */
  const char* mirror_logs;             /* the directory of the mirror logs */
} a_remote_sql;

/* Runs the agent until its work is done or `msgqueuertn` asks it to stop. Gives 0 on success, 1
 * otherwise, also for a record of another version. */
ADMINTOOL_API short DUZoderuSQL(a_remote_sql* record);

#ifdef __cplusplus
}
#endif

#endif
