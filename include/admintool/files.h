/* Operations on database and transaction-log files that need no server. Stop the database before
 * changing or erasing it: the library cannot tell whether it is running.
 *
 * A relative log or mirror name, with or without directories, starts at the database's directory,
 * as the server reads it; the names that these operations give back are resolved so. */
#ifndef ADMINTOOL_FILES_H
#define ADMINTOOL_FILES_H

#include <stddef.h>

#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Which release created a file ---- */

/* The generations of the file format. */
typedef enum a_db_store_version {
  STORE_VER_PRE_80 = 0,
  STORE_VER_80 = 1,
  STORE_VER_90 = 2,
  STORE_VER_10 = 3,
  STORE_VER_11 = 4,
  STORE_VER_12 = 5,
  STORE_VER_NEWEST = STORE_VER_12
} a_db_store_version;

typedef struct a_db_version_info {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn; /* not used */
  const char* filename;
  char created_version; /* out: 9 (or earlier), 10, 11, or 12 (or later) */
} a_db_version_info;

/* Needs no key.
 *
 *   0  answered
 *   1  not a database or log file; this is not reported
 *   3  the file is missing, unreadable or too short */
ADMINTOOL_API short DBCreatedVersion(a_db_version_info* dbv);

/* ---- Questions about a file of the newest store; they need no key and report nothing ---- */

#define ADMINTOOL_IS_LOG_FILE 3
#define ADMINTOOL_NO_LOG_FILE (-1)

/* Returns one of the two. */
ADMINTOOL_API short IsDBLogFile(const char* fname, MSG_CALLBACK errorrtn);

/* The log positions in a file's header. One that is not set has all bits set. */
typedef struct a_offset_info {
  unsigned short generation; /* of log transfer */
  a_redo_pos ltm_trunc;      /* log transfer still needs the log from here on */
  a_redo_pos remote_trunc;   /* so does replication from here */
  a_redo_pos dbsync_trunc;   /* and synchronization from here */
  a_redo_pos redo_begin;     /* where the present log file starts */
  a_redo_pos ltm_sent;       /* how far log transfer has sent */
} a_offset_info;

/* Takes a database or a log. Returns 1, or 0 with `offset_info` untouched. */
ADMINTOOL_API a_bool GetDBOffsetInfo(const char* dbname, a_offset_info* offset_info,
                                     MSG_CALLBACK errorrtn);

/* ---- The log and mirror of a database ---- */

#define LOG_FILE_INFO_RESERVED_SIGNATURE 0xCAB1

typedef enum a_log_file_info_reserved_version {
  LOG_FILE_INFO_RESERVED_INVALID_VERSION = 0,
  LOG_FILE_INFO_RESERVED_VERSION_1 = 1
} a_log_file_info_reserved_version;

/* Further questions for DBLogFileInfo. Ignored without the signature, or with a later version. */
typedef struct a_log_file_info_reserved_struct {
  unsigned short signature;
  a_log_file_info_reserved_version version;
  a_db_store_version min_store_version; /* an older file is refused */
  size_t cap_bits_len;
  void* cap_bits_buffer;    /* out, if it has 16 bytes: capability n is bit n % 8 of byte n / 8 */
  a_bool db_needs_recovery; /* out */
  uint32_t db_page_size;    /* out */
} a_log_file_info_reserved_struct;

typedef struct a_log_file_info {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  const char* dbname;         /* a log may be given too, and is then its own answer */
  const char* encryption_key; /* null when the database is not encrypted */
  char* logname;              /* out, may be null: empty when there is none or it does not fit */
  size_t logname_size;
  char* mirrorname; /* likewise */
  size_t mirrorname_size;
  a_log_file_info_reserved_struct* reserved; /* null: a file before STORE_VER_10 is refused */
} a_log_file_info;

/* Gives the paths of the log and the mirror that the database records. Returns 0 or 1. */
ADMINTOOL_API short DBLogFileInfo(const a_log_file_info* linfo);

typedef struct a_change_log {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  const char* dbname;
  const char* logname;             /* null or empty: no log, and with it no mirror */
  const char* mirrorname;          /* null or empty: no mirror */
  const char* zap_current_offset;  /* null, or in decimal the new position within the log file */
  const char* zap_starting_offset; /* null, or in decimal the position at which the log starts */
  const char* encryption_key;
  unsigned short generation_number;        /* 0xFFFF keeps it, and starts the log at 0xFFFF0000 */
  unsigned char query_only : 1;            /* only show; `dbname` may then be a log */
  unsigned char quiet : 1;                 /* show no names and positions of a database */
  unsigned char change_mirrorname : 1;     /* use `mirrorname` */
  unsigned char change_logname : 1;        /* use `logname` */
  unsigned char ignore_ltm_trunc : 1;      /* clear the truncation point of log transfer */
  unsigned char ignore_remote_trunc : 1;   /* that of replication */
  unsigned char set_generation_number : 1; /* use `generation_number` */
  unsigned char ignore_dbsync_trunc : 1;   /* clear the truncation point of synchronization */
} a_change_log;

/* Shows or changes the log names and log positions in a database file. No log is moved or created.
 * After a change the database file has only its read permissions left.
 *
 *   0   done
 *   1   refused: the change is not possible for this file
 *   3   two of the names are the same, or the file cannot be read, written or audited
 *   15  the log cannot be removed while a truncation point is set and not cleared */
ADMINTOOL_API short DBChangeLogName(const a_change_log* linfo);

/* ---- Erasing ---- */

typedef struct an_erase_db {
  unsigned short version;
  MSG_CALLBACK confirmrtn; /* asked about each file */
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  const char* dbname; /* or a log, to erase just that */
  const char* encryption_key;
  unsigned char quiet : 1;
  unsigned char erase : 1; /* without asking */
} an_erase_db;

/* Erases a database file, then the log and the mirror that it records. Further files of the
 * database, and renamed logs, stay.
 *
 *   0  done or declined
 *   1  a file cannot be erased
 *   3  the file or its log names cannot be read */
ADMINTOOL_API short DBErase(const an_erase_db* einfo);

#ifdef __cplusplus
}
#endif

#endif
