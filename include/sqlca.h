/* The communication area, and the calls of libdbclient that report through it.
 *
 * An area holds any number of connections, of which one is current. It belongs to one thread at a
 * time; only db_cancel_request may be called from another. The library also defines an area
 * `sqlca` and a pointer `sqlcaptr` to it, which the preprocessor's output declares. */
#ifndef ADMINTOOL_SQLCA_H
#define ADMINTOOL_SQLCA_H

#include "sqlda.h"
#include "sqldef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SQL_MAX_MESSAGE_LENGTH 1023

typedef struct sql_communication_area {
  an_sql_code sqlcode;
  char sqlstate[6];
  short sqlerrml;                            /* the length of `sqlerrmc` */
  char sqlerrmc[SQL_MAX_MESSAGE_LENGTH + 1]; /* the message, or db_backup's file name; terminated */
  a_sql_int32 sqlerrd[6];                    /* [2]: the rows changed, fetched, or in a cursor */
  void* context;                             /* the library's own */
} SQLCA;

#define SQL_ROW_COUNT 2 /* the entry of `sqlerrd` */

#ifndef SQLCAPTR /* EXEC SQL SET SQLCA may have come first */
#define SQLCAPTR sqlcaptr
#endif
#define SQLCODE ((SQLCAPTR)->sqlcode)
#define SQLSTATE ((SQLCAPTR)->sqlstate)

/* `text` is not terminated, and is in the connection's character set. */
typedef void (*SQL_MESSAGE_CALLBACK)(SQLCA* ca, unsigned char type, an_sql_code code,
                                     unsigned short length, char* text);

/* ---- The area and its connections. An `int` result is non-zero for success. ---- */

/* The area need not be initialized. */
DBCLIENT_API int db_init(SQLCA* ca);
/* Also ends the connections that are left. */
DBCLIENT_API int db_fini(SQLCA* ca);
/* Linking to this is what shows that the library suits the generated code. */
DBCLIENT_API void db_verify_version_16(void);
DBCLIENT_API int db_interface_option(SQLCA* ca, int option, int value);
/* A null callback removes it. */
DBCLIENT_API int db_register_a_callback(SQLCA* ca, int kind, SQL_MESSAGE_CALLBACK callback);
DBCLIENT_API int db_get_property(SQLCA* ca, int property, char* buffer, int size);
/* The text for `sqlcode`, cut to fit. Returns `buffer`, which is empty for SQLC_OK. */
DBCLIENT_API char* sqlerror_message(const SQLCA* ca, char* buffer, int size);
/* WHENEVER ... STOP: prints the error and ends the program. */
DBCLIENT_API void sqlstop(SQLCA* ca);

/* Starts the server and the database if need be. The new connection becomes current. */
DBCLIENT_API int db_string_connect(SQLCA* ca, const char* parameters);
/* Ends the connection that ConnectionName names, else the current one; "ALL" ends all. If that
 * stops the database, its files are closed on return. */
DBCLIENT_API int db_string_disconnect(SQLCA* ca, const char* parameters);
DBCLIENT_API int db_start_database(SQLCA* ca, const char* parameters);
/* These two fail while there are connections, unless Unconditional is set. */
DBCLIENT_API int db_stop_database(SQLCA* ca, const char* parameters);
DBCLIENT_API int db_stop_engine(SQLCA* ca, const char* parameters);

/* "NONE" switches conversion off. */
DBCLIENT_API int db_change_char_charset(SQLCA* ca, const char* label);
DBCLIENT_API int db_change_nchar_charset(SQLCA* ca, const char* label);

/* Makes the request that is under way fail with SQLC_INTERRUPTED. 0 if there is none. */
DBCLIENT_API int db_cancel_request(SQLCA* ca);

/* `operation` is a BACKUP_OP_ code. */
DBCLIENT_API void db_backup(SQLCA* ca, int operation, a_sql_int32 file, a_sql_uint32 page,
                            SQLDA* output);
/* Deletes a renamed log or mirror of the connection's database. */
DBCLIENT_API int db_delete_file(SQLCA* ca, const char* path);

/* ---- The statements of embedded SQL ----
 * `statement` points to the statement's number, a signed or unsigned 16-bit variable. Numbers and
 * cursor names are the connection's own, so `owner` and `program` are not needed and may be null.
 * So may any descriptor that has no entries. */

DBCLIENT_API void dbpp_connect_40(SQLCA* ca, const char* user, const char* password,
                                  const char* server, const char* connection, const char* database);
/* Null is the current connection; "ALL" is all. */
DBCLIENT_API void dbpp_disconnect(SQLCA* ca, const char* connection);
/* Null is the connection without a name. */
DBCLIENT_API void dbpp_setconnect(SQLCA* ca, const char* connection);

DBCLIENT_API void dbpp_commit(SQLCA* ca, int release);
DBCLIENT_API void dbpp_rollback(SQLCA* ca, int release);
/* A null or NULL value removes the setting. */
DBCLIENT_API void dbpp_setoption(SQLCA* ca, int temporary, const char* user, const char* name,
                                 const SQLDA* value);
DBCLIENT_API void dbpp_getoption(SQLCA* ca, int user_given, const char* user, const char* name,
                                 SQLDA* output);

DBCLIENT_API void dbpp_execute_imm(SQLCA* ca, const char* sql, int mode);
DBCLIENT_API void dbpp_prepare_exec_drop(SQLCA* ca, const char* sql, const SQLDA* input,
                                         SQLDA* output);
/* `kinds` is a SQL_DESCRIBE_ code times SQL_PREPARE_DESCRIBE; its low byte is 1 for a statement
 * that preparing the same variable again replaces, 2 for one that goes with its cursor, else 0 or
 * 3. `described` is filled only if it is given. */
DBCLIENT_API void dbpp_prepare_describe_16(SQLCA* ca, const char* owner, const char* program,
                                           void* statement, const char* sql, const SQLDA* input,
                                           SQLDA* described, int kinds, int name_flags,
                                           int cursor_flags);
/* Also executes a statement that has no result set and needs no values. */
DBCLIENT_API void dbpp_prepare_describe_exec_16(SQLCA* ca, const char* owner, const char* program,
                                                void* statement, const char* sql,
                                                const SQLDA* input, SQLDA* described, int kinds,
                                                int name_flags, int cursor_flags);
DBCLIENT_API void dbpp_execute_into(SQLCA* ca, const char* owner, const char* program,
                                    const void* statement, const SQLDA* input, SQLDA* output);
DBCLIENT_API void dbpp_execute_array(SQLCA* ca, const char* owner, const char* program,
                                     const void* statement, const SQLDA* input, SQLDA* output,
                                     int rows);
DBCLIENT_API void dbpp_dropstmt(SQLCA* ca, const char* owner, const char* program,
                                const void* statement);

/* A describe sets `sqld`, and if `sqln` suffices, each entry's type, name and greatest length (of
 * the value alone, without prefix or terminator). The user-type forms put the name of the column's
 * SQL type in place of the column's. The name forms take a statement or a cursor. */
DBCLIENT_API void dbpp_describe(SQLCA* ca, const char* owner, const char* program,
                                const void* statement, SQLDA* described, int kind);
DBCLIENT_API void dbpp_describe_cursor(SQLCA* ca, const char* cursor, SQLDA* described, int kind);
DBCLIENT_API void dbpp_describe_names(SQLCA* ca, const char* owner, const char* program,
                                      const void* statement, const char* cursor, SQLDA* described,
                                      int kind, int name_flags);
DBCLIENT_API void dbpp_describe_usertypes(SQLCA* ca, const char* owner, const char* program,
                                          const void* statement, SQLDA* described, int kind,
                                          int user_types);
DBCLIENT_API void dbpp_describe_usertypes_cursor(SQLCA* ca, const char* cursor, SQLDA* described,
                                                 int kind, int user_types);
DBCLIENT_API void dbpp_describe_usertypes_names(SQLCA* ca, const char* owner, const char* program,
                                                const void* statement, const char* cursor,
                                                SQLDA* described, int kind, int name_flags,
                                                int user_types);

DBCLIENT_API void dbpp_declare(SQLCA* ca, const char* cursor, const char* owner,
                               const char* program, const void* statement, int cursor_flags);
/* With a statement, this also declares the cursor. */
DBCLIENT_API void dbpp_open(SQLCA* ca, const char* cursor, const char* owner, const char* program,
                            const void* statement, const SQLDA* input, int block, int isolation,
                            int cursor_flags);
/* Relative 0 fetches the current row again. Without a descriptor the cursor only moves. */
DBCLIENT_API void dbpp_fetch(SQLCA* ca, const char* cursor, int orientation, long offset,
                             SQLDA* output, int block, int flags);
/* Leaves the cursor on the last row fetched. */
DBCLIENT_API void dbpp_fetch_array(SQLCA* ca, const char* cursor, int orientation, long offset,
                                   SQLDA* output, int block, int flags, int rows);
/* A column (from 1) of the current row from byte `offset` on; at or past its end, an empty piece.
 */
DBCLIENT_API void dbpp_get_data(SQLCA* ca, const char* cursor, int column, long offset,
                                SQLDA* output, int flags);
DBCLIENT_API void dbpp_put_into(SQLCA* ca, const char* cursor, const SQLDA* input, SQLDA* output);
DBCLIENT_API void dbpp_put_array(SQLCA* ca, const char* cursor, const SQLDA* input, SQLDA* output,
                                 int rows);
DBCLIENT_API void dbpp_update(SQLCA* ca, const char* cursor, const SQLDA* input);
DBCLIENT_API void dbpp_delete(SQLCA* ca, const char* cursor, const char* owner, const char* table);
DBCLIENT_API void dbpp_explain(SQLCA* ca, const char* cursor, int level, SQLDA* output);
DBCLIENT_API void dbpp_resume(SQLCA* ca, const char* cursor);
DBCLIENT_API void dbpp_close(SQLCA* ca, const char* cursor);

#ifdef __cplusplus
}
#endif

#endif
