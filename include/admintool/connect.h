/* A connection on the caller's communication area. */
#ifndef ADMINTOOL_CONNECT_H
#define ADMINTOOL_CONNECT_H

#include <sqlca.h>

#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct a_dbclient_info {
  const char* userid;
  const char* password;
  const char* database_name;
  const char* connection_name;
  const char* dbstartcommline;
} a_dbclient_info;

/* The caller sets `version`. The library leaves `info` and `do_free_sqlca` alone. */
typedef struct a_start_db {
  unsigned short version;
  a_dbclient_info* info;
  SQLCA* sqlca;
  char* string_connect;
  MSG_CALLBACK errorrtn;
  unsigned connected : 1;
  unsigned do_fini : 1;
  unsigned do_free_sqlca : 1;
} a_start_db;

/* Initializes the area and connects it.
 *
 *   0  connected
 *   1  the client library does not start
 *   9  no connection; nothing is left to stop */
ADMINTOOL_API short StartDatabaseWithCA(a_start_db* start, SQLCA* sqlca, const char* connectparms,
                                        MSG_CALLBACK errorrtn);

/* Undoes that. Calling it again is harmless. */
ADMINTOOL_API void StopDatabase(a_start_db* start);

#ifdef __cplusplus
}
#endif

#endif
