/* The client library's types and constants: host types and their layouts, SQL codes, and the flag
 * words of its calls. */
#ifndef ADMINTOOL_SQLDEF_H
#define ADMINTOOL_SQLDEF_H

#include <stddef.h>
#include <stdint.h>

#define DBCLIENT_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define SQLNULL nullptr
#else
#define SQLNULL NULL
#endif

typedef int32_t a_sql_int32;
typedef uint32_t a_sql_uint32;
typedef a_sql_int32 an_sql_code;
typedef short a_sql_len; /* an indicator: below 0 for NULL, above 0 the length of a cut value */
typedef short a_sql_statement_number;

/* ---- Host types ----
 * `sqllen` is always the size of the whole buffer, a length prefix or terminator included. Only
 * output and the fixed-length types need it; the long types have their own `array_len`. */

#define DT_NULLS_ALLOWED 1 /* or'ed into a type code */
#define DT_TYPE_MASK 0xFFFE

#define DT_NOTYPE 0
#define DT_DATE 384             /* terminated text */
#define DT_TIME 388             /* terminated text */
#define DT_TIMESTAMP_STRUCT 390 /* SQLDATETIME */
#define DT_TIMESTAMP 392        /* terminated text */
#define DT_VARCHAR 448          /* VARCHAR */
#define DT_FIXCHAR 452          /* `sqllen` bytes, padded with blanks */
#define DT_LONGVARCHAR 456      /* LONGVARCHAR */
#define DT_STRING 460           /* terminated text */
#define DT_DOUBLE 480
#define DT_FLOAT 482
#define DT_DECIMAL 484 /* packed decimal; `sqllen` is SQL_DECIMAL_LENGTH(precision, scale) */
#define DT_INT 496
#define DT_SMALLINT 500
#define DT_BINARY 524     /* BINARY */
#define DT_LONGBINARY 528 /* LONGBINARY */
#define DT_VARIABLE 600   /* the terminated name of a connection variable that holds the value */
#define DT_TINYINT 604    /* one unsigned byte */
#define DT_BIGINT 608
#define DT_UNSINT 612
#define DT_UNSSMALLINT 616
#define DT_UNSBIGINT 620
#define DT_BIT 624 /* one byte, 0 or 1 */
/* Like their namesakes without the N, in the connection's NCHAR character set. */
#define DT_NSTRING 628
#define DT_NFIXCHAR 632
#define DT_NVARCHAR 636
#define DT_LONGNVARCHAR 640

#define SQL_DECIMAL_LENGTH(precision, scale) ((scale)*256 + (precision))
#define SQL_DECIMAL_PRECISION(length) ((length)&0xFF)
#define SQL_DECIMAL_SCALE(length) (((length) >> 8) & 0xFF)
#define SQL_DECIMAL_SIZE(precision) ((precision) / 2 + 1)

typedef struct sqldatetime {
  unsigned short year;
  unsigned char month;        /* 0 to 11 */
  unsigned char day_of_week;  /* 0 is Sunday; ignored on input */
  unsigned short day_of_year; /* from 0; ignored on input */
  unsigned char day;          /* from 1 */
  unsigned char hour;
  unsigned char minute;
  unsigned char second;
  a_sql_uint32 microsecond;
} SQLDATETIME;

/* Declarations of host variables. Each array has room for a terminator behind its `size` bytes. */
#define DBCLIENT_SHORT_STRING(element, size) \
  struct {                                   \
    unsigned short len;                      \
    element array[(size) + 1];               \
  }
#define DBCLIENT_LONG_STRING(element, size)                            \
  struct {                                                             \
    a_sql_uint32 array_len;   /* the room in `array` */                \
    a_sql_uint32 stored_len;  /* the bytes in it */                    \
    a_sql_uint32 untrunc_len; /* the bytes that there were to fetch */ \
    element array[(size) + 1];                                         \
  }

#define DECL_VARCHAR(size) DBCLIENT_SHORT_STRING(char, size)
#define DECL_NVARCHAR(size) DBCLIENT_SHORT_STRING(char, size)
#define DECL_BINARY(size) DBCLIENT_SHORT_STRING(unsigned char, size)
#define DECL_LONGVARCHAR(size) DBCLIENT_LONG_STRING(char, size)
#define DECL_LONGNVARCHAR(size) DBCLIENT_LONG_STRING(char, size)
#define DECL_LONGBINARY(size) DBCLIENT_LONG_STRING(unsigned char, size)
#define DECL_FIXCHAR(size) __typeof__(char[size])
#define DECL_NFIXCHAR(size) __typeof__(char[size])
#define DECL_DECIMAL(precision, scale)                \
  struct {                                            \
    unsigned char array[SQL_DECIMAL_SIZE(precision)]; \
  }
#define DECL_NCHAR char
#define DECL_BIT unsigned char
#define DECL_BIGINT int64_t
#define DECL_UNSIGNED_BIGINT uint64_t
#define DECL_DATETIME SQLDATETIME

/* The same layouts for buffers that are allocated at run time. */
typedef DECL_VARCHAR(0) VARCHAR;
typedef DECL_BINARY(0) BINARY;
typedef DECL_LONGVARCHAR(0) LONGVARCHAR;
typedef DECL_LONGBINARY(0) LONGBINARY;
#define SQL_SHORT_HEADER_SIZE 2
#define SQL_LONG_HEADER_SIZE 12

/* ---- SQL codes ----
 * Those that the library makes itself, and those of the server's that programs act on. Below 0 is
 * an error, above 0 a warning. */

#define SQLC_OK 0
#define SQLC_NOT_FOUND 100
#define SQLC_TRUNCATED 101
#define SQLC_PROCEDURE_COMPLETE 105
#define SQLC_LOG_PAGE_INCOMPLETE 110
#define SQLC_OPTION_UNCHANGED 120

#define SQLC_DATABASE_NAME_IN_USE (-77)
#define SQLC_CANNOT_START_SERVER (-80)
#define SQLC_BAD_SERVER_SWITCH (-81)
#define SQLC_CANNOT_START_DATABASE (-82)
#define SQLC_DATABASE_NOT_FOUND (-83)
#define SQLC_PROTOCOL_ERROR (-85)
#define SQLC_OUT_OF_MEMORY (-86)
#define SQLC_BAD_CONNECTION_STRING (-95)
#define SQLC_CONNECTIONS_DISABLED (-99)
#define SQLC_SERVER_NOT_FOUND (-100)
#define SQLC_NOT_CONNECTED (-101)
#define SQLC_TOO_MANY_CONNECTIONS (-102)
#define SQLC_INVALID_LOGIN (-103)
#define SQLC_CONNECTION_NOT_FOUND (-108)
#define SQLC_STILL_IN_USE (-109)
#define SQLC_NAME_NOT_UNIQUE (-110)
#define SQLC_INVALID_STATEMENT (-130)
#define SQLC_NOT_IMPLEMENTED (-134)
#define SQLC_CURSOR_NOT_DECLARED (-170)
#define SQLC_CURSOR_NOT_OPEN (-180)
#define SQLC_NO_INDICATOR (-181)
#define SQLC_DESCRIPTOR_TOO_SMALL (-182)
#define SQLC_LOCKED (-210)
#define SQLC_TRANSACTIONS_ACTIVE (-242)
#define SQLC_LOG_RESTARTED (-244)
#define SQLC_PROCEDURE_NOT_FOUND (-265)
#define SQLC_REMOTE_STATEMENT_FAILED (-288)
#define SQLC_USER_EXCEPTION (-297)
#define SQLC_INTERRUPTED (-299)
#define SQLC_TERMINATED_BY_USER (-302)
#define SQLC_DEADLOCK (-306)
#define SQLC_ROLLED_BACK (-307)
#define SQLC_CONNECTION_LOST (-308)
#define SQLC_BAD_HOST_VARIABLE (-311)
#define SQLC_ITEM_NOT_FOUND (-602)
#define SQLC_BAD_DESCRIPTOR_INDEX (-640)
#define SQLC_REMOTE_TABLE_ERROR (-720)
#define SQLC_FILE_IN_USE (-816)
#define SQLC_DOWNLOAD_CONFLICT (-828)
#define SQLC_BAD_ENCRYPTION_KEY (-840)
#define SQLC_OLDER_DATABASE (-1005)
#define SQLC_BLOCKED_OTHERS (-1344)

/* ---- Flag words ---- */

/* The fetch orientations. */
#define SQL_FETCH_ABSOLUTE 1 /* from 1; a negative offset counts from the end */
#define SQL_FETCH_RELATIVE 2

/* For preparing, declaring and opening. Only the isolation level changes anything: every cursor
 * scrolls, survives a commit, and can be updated if its query allows. */
#define SQL_CURSOR_NO_HOLD 0x1
#define SQL_CURSOR_READ_ONLY 0x2
#define SQL_CURSOR_BLOCK_GIVEN 0x20
#define SQL_CURSOR_ISOLATION_GIVEN 0x40
#define SQL_CURSOR_FOR_UPDATE 0x1000

/* What to describe. A prepare call takes it multiplied by SQL_PREPARE_DESCRIBE. */
#define SQL_DESCRIBE_OUTPUT 1
#define SQL_DESCRIBE_INPUT 2
#define SQL_DESCRIBE_ALL 3 /* the inputs, then the outputs */
#define SQL_DESCRIBE_LONG_NAMES 4
#define SQL_PREPARE_DESCRIBE 256

/* The `release` argument of dbpp_commit that only checks whether a commit would succeed. */
#define SQL_PREPARE_TO_COMMIT 2

#define DB_OPTION_CLIENT_ID 254
#define DB_PROPERTY_CHAR_CHARSET 2
#define DB_CALLBACK_SERVER_MESSAGE 7

/* The operations of db_backup. */
#define BACKUP_OP_START 1
#define BACKUP_OP_OPEN_FILE 2
#define BACKUP_OP_READ_PAGE 3
#define BACKUP_OP_CLOSE_FILE 4
#define BACKUP_OP_END 5
#define BACKUP_OP_READ_RENAME_LOG 6
#define BACKUP_OP_PARALLEL_START 7
#define BACKUP_OP_PARALLEL_READ 8
#define BACKUP_OP_CHECKPOINT_LOG 9
#define BACKUP_OP_LIVE_START 51
#define BACKUP_OP_LIVE_READ 53
#define BACKUP_OP_LIVE_END 54
#define BACKUP_OP_SCAN_START 100
#define BACKUP_OP_SCAN_READ 101
#define BACKUP_OP_SET_LTM_TRUNC 102
#define BACKUP_OP_SCAN_END 103
#define BACKUP_OP_SCAN_READ_RENAME 105
#define BACKUP_OP_SET_REMOTE_TRUNC 112
#define BACKUP_OP_SET_SYNC_TRUNC 113
#define BACKUP_OP_SET_LTM_SENT 114
/* Its file numbers, besides those of the dbspaces. */
#define BACKUP_FILE_LOG (-2)
#define BACKUP_FILE_MIRROR (-1)

#endif
