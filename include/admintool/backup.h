/* Backing up a running database, and truncating its transaction log. */
#ifndef ADMINTOOL_BACKUP_H
#define ADMINTOOL_BACKUP_H

#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values of `chkpt_log_type`: what a backup does with the checkpoint log. */
enum {
  BACKUP_CHKPT_LOG_COPY = 0,
  BACKUP_CHKPT_LOG_NOCOPY = 1,
  BACKUP_CHKPT_LOG_RECOVER = 2,
  BACKUP_CHKPT_LOG_AUTO = 3,
  BACKUP_CHKPT_LOG_DEFAULT = 4
};

/* The values of `auto_tune_writers` and `backup_history`. */
enum { BACKUP_SETTING_DEFAULT = 0, BACKUP_SETTING_ON = 1, BACKUP_SETTING_OFF = 2 };

/* Fields marked "server" count only with `server_backup`. */
typedef struct a_backup_db {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK confirmrtn;
  MSG_CALLBACK statusrtn; /* also receives the server's messages, perhaps on another thread */
  const char* output_dir;
  const char* connectparms;
  const char* hotlog_filename; /* if set: copy the log under this name until the server stops */
  uint32_t page_blocksize;     /* the pages read at a time; 0 means 128 */
  char chkpt_log_type;
  char backup_interrupted; /* set it, from any thread, to stop */
  unsigned backup_database : 1;
  unsigned backup_logfile : 1;
  unsigned no_confirm : 1; /* create the directory and replace copies without asking */
  unsigned quiet : 1;
  unsigned rename_log : 1;        /* the server sets its log aside and begins a new one */
  unsigned truncate_log : 1;      /* the same, and the old one is deleted */
  unsigned rename_local_log : 1;  /* with either, the log's copy gets a dated name */
  unsigned server_backup : 1;     /* the server writes the copies, to its own `output_dir` */
  unsigned progress_messages : 1; /* server */
  unsigned wait_before_start : 1; /* server: for the open transactions to end */
  unsigned wait_after_end : 1;    /* server: likewise, before renaming or truncating */
  const char* backup_comment;     /* server */
  char auto_tune_writers;         /* server */
  char backup_history;            /* server */
} a_backup_db;

/*   0  the copies are complete and on disk
 *   1  failed
 *   3  the directory cannot be used, or the audit trail cannot be written
 *   5  stopped; what was copied so far stays
 *   9  no connection
 * 255  both `rename_log` and `truncate_log` are set */
ADMINTOOL_API short DAZerevi(const a_backup_db* binfo);

typedef struct a_truncate_log {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  const char* connectparms;
  char truncate_interrupted; /* set it, from any thread, to stop */
  unsigned quiet : 1;
  unsigned server_backup : 1; /* the server does it in one statement */
} a_truncate_log;

/* Has the server begin a new log, once the open transactions have ended, and deletes the old one
 * without a copy.
 *
 *   0  truncated
 *   1  failed
 *   3  the audit trail cannot be written
 *   5  stopped
 *   9  no connection */
ADMINTOOL_API short DBTruncateLog(const a_truncate_log* tinfo);

#ifdef __cplusplus
}
#endif

#endif
