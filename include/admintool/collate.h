/* The collations of a database. */
#ifndef ADMINTOOL_COLLATE_H
#define ADMINTOOL_COLLATE_H

#include <admintool/connect.h>
#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct a_db_collation {
  unsigned short version;
  const char* connectparms;
  const char* startline;       /* not used */
  const char* collation_label; /* not used */
  const char* filename;
  MSG_CALLBACK confirmrtn;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  unsigned include_empty : 1;    /* sort positions without a character get a line too */
  unsigned hex_for_extended : 1; /* bytes above 127 are written as \xHH */
  unsigned replace : 1;          /* an existing file is replaced without asking */
  unsigned quiet : 1;
} a_db_collation;

/* Writes the database's collation as a definition file.
 *
 *   0  written
 *   1  replacing was declined, or the collation cannot be read or written
 *   9  no connection */
ADMINTOOL_API short DBCollate(const a_db_collation* cinfo);

/* ---- Listing the collations that a database knows; one listing at a time in a process ----
 * Connect with StartDatabaseWithCA on `start`, then call these in order. Each returns 0 or 1. */

typedef struct a_syscoll_info {
  a_start_db start;
  const char* collation_label; /* out, and valid until the next read */
  const char* collation_name;
  a_bool cursor_open;
} a_syscoll_info;

ADMINTOOL_API short SetupReadCollationNamesWithCA(a_syscoll_info* ci, SQLCA* sqlca,
                                                  MSG_CALLBACK errorrtn);
/* 1 also at the end of the list. */
ADMINTOOL_API short ReadCollationNameWithCA(a_syscoll_info* ci, SQLCA* sqlca,
                                            MSG_CALLBACK errorrtn);
/* Also ends the connection. */
ADMINTOOL_API short FiniReadCollationNamesWithCA(a_syscoll_info* ci, SQLCA* sqlca,
                                                 MSG_CALLBACK errorrtn);

#ifdef __cplusplus
}
#endif

#endif
