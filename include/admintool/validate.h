/* Checking a database for damage. */
#ifndef ADMINTOOL_VALIDATE_H
#define ADMINTOOL_VALIDATE_H

#include <admintool/names.h>
#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values of `type`. Any other means VALIDATE_NORMAL. */
enum {
  VALIDATE_NORMAL = 0,   /* the tables */
  VALIDATE_EXPRESS = 3,  /* the tables, with the faster check */
  VALIDATE_CHECKSUM = 5, /* the checksums of the pages */
  VALIDATE_DATABASE = 6, /* the structure of the database */
  VALIDATE_COMPLETE = 7  /* that, and then the tables */
};

typedef struct a_validate_db {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK statusrtn;
  const char* connectparms; /* without DatabaseSwitches, the database is started read-only */
  p_name tables;            /* null for all; else each is [owner.]table, as SQL if it has a quote */
  char type;
  unsigned quiet : 1;
  unsigned index : 1; /* `tables` names indexes, as [[owner.]table.]index */
} a_validate_db;

/*   0  nothing is wrong
 *   2  a check has failed, and was reported
 *   7  the database cannot be found or started
 *   9  no connection, for another reason than these
 *  11  the server cannot be found or started
 *  12  the encryption key is missing or wrong */
ADMINTOOL_API short DBValidate(const a_validate_db* vinfo);

#ifdef __cplusplus
}
#endif

#endif
