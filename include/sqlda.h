/* Descriptors: lists of host variables, and the calls that make and fill them. */
#ifndef ADMINTOOL_SQLDA_H
#define ADMINTOOL_SQLDA_H

#include "sqldef.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sql_communication_area;

#define SQL_MAX_NAME_LENGTH 128

typedef struct sqlname {
  short length;
  char data[SQL_MAX_NAME_LENGTH + 2]; /* terminated */
} SQLNAME;

typedef struct sqlvar {
  unsigned short sqltype; /* a DT_ code */
  a_sql_int32 sqllen;
  void* sqldata;
  a_sql_len* sqlind; /* may be null, but then a NULL cannot be fetched */
  SQLNAME sqlname;
} SQLDA_VARIABLE;

/* For the array calls, `sqlvar` holds one row after the other, `sqld` counts the variables of all
 * rows together, and a row has `sqld` / rows of them. */
typedef struct sqlda {
  unsigned char sqldaid[8];
  a_sql_int32 sqldabc; /* the size in bytes */
  short sqln;          /* the entries that there is room for */
  short sqld;          /* those in use; after a describe, those needed */
  SQLDA_VARIABLE sqlvar[1];
} SQLDA;

/* The allocator of the data areas that free_filled_sqlda and dealloc_descriptor release. */
DBCLIENT_API void* DBAlloc(size_t size);
DBCLIENT_API void* DBRealloc(void* memory, size_t size);
DBCLIENT_API void DBFree(void* memory);

/* `count` empty entries, all in use, each with an indicator. Null without memory. */
DBCLIENT_API SQLDA* alloc_sqlda(unsigned count);
/* Gives each entry in use a data area for a value of `sqllen` bytes, and an indicator if it has
 * none. `sqllen` grows by the length prefix or terminator, as it is the size of the buffer. The
 * long types become the short ones, unless FILL_KEEP_LONG_TYPES is given. Null without memory. */
#define FILL_KEEP_LONG_TYPES 1
DBCLIENT_API SQLDA* fill_sqlda(SQLDA* descriptor);
DBCLIENT_API SQLDA* fill_sqlda_ex(SQLDA* descriptor, unsigned flags);
/* The first leaves the data areas to the caller; the second releases them with DBFree. */
DBCLIENT_API void free_sqlda(SQLDA* descriptor);
DBCLIENT_API void free_filled_sqlda(SQLDA* descriptor);
/* The room, terminator included, that described entry `index` (from 0) needs as text. */
DBCLIENT_API a_sql_uint32 sqlda_string_length(const SQLDA* descriptor, int index);

/* ---- ALLOCATE, GET, SET and DEALLOCATE DESCRIPTOR ----
 * Such a descriptor owns its data areas, and a fetch allocates those that are missing. Entries are
 * numbered from 1. */

#define SQLDA_TYPE 0
#define SQLDA_RETURNED_LENGTH 1
#define SQLDA_PRECISION 2
#define SQLDA_SCALE 3
#define SQLDA_LENGTH 4
#define SQLDA_NULLABLE 5
#define SQLDA_INDICATOR 6
#define SQLDA_DATA 7
#define SQLDA_NAME 8

/* Whether a call first forgets an earlier error, and an earlier warning. One statement is several
 * calls, of which only the first does. */
#define SQLDA_NOCLEAR 0
#define SQLDA_CLEAR 1

DBCLIENT_API SQLDA* alloc_descriptor(struct sql_communication_area* ca, int count);
/* Returns null. */
DBCLIENT_API SQLDA* dealloc_descriptor(struct sql_communication_area* ca, SQLDA* descriptor);
DBCLIENT_API int get_descriptor_count(struct sql_communication_area* ca, const SQLDA* descriptor);
DBCLIENT_API void set_descriptor_count(struct sql_communication_area* ca, SQLDA* descriptor,
                                       int count);
DBCLIENT_API int get_descriptor_field(struct sql_communication_area* ca, const SQLDA* descriptor,
                                      int number, int field, int clear_error, int clear_warning);
DBCLIENT_API void set_descriptor_field(struct sql_communication_area* ca, SQLDA* descriptor,
                                       int number, int field, int value, int clear_error,
                                       int clear_warning);
/* Converting to another type than the entry's needs a connection. */
DBCLIENT_API void get_descriptor_data(struct sql_communication_area* ca, const SQLDA* descriptor,
                                      int number, int type, void* data, size_t length,
                                      int clear_error, int clear_warning);
/* The entry's name, terminated and cut to fit. `type` is DT_STRING or DT_VARCHAR. */
DBCLIENT_API void get_descriptor_name(struct sql_communication_area* ca, const SQLDA* descriptor,
                                      int number, int type, void* data, size_t length,
                                      int clear_error, int clear_warning);
/* The entry takes a copy of the value, and its type. */
DBCLIENT_API void set_descriptor_data(struct sql_communication_area* ca, SQLDA* descriptor,
                                      int number, int type, const void* data, size_t length,
                                      int clear_error, int clear_warning);
/* Gives SQLC_NO_INDICATOR if the entry is NULL. */
DBCLIENT_API void check_descriptor_null_value(struct sql_communication_area* ca,
                                              const SQLDA* descriptor, int number);

#ifdef __cplusplus
}
#endif

#endif
