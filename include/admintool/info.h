/* The files, settings and page usage of a database. */
#ifndef ADMINTOOL_INFO_H
#define ADMINTOOL_INFO_H

#include <admintool/results.h>
#include <admintool/sysinfo.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct a_table_info {
  struct a_table_info* next;
  char* table_name;
  uint32_t table_id;
  uint32_t table_pages;
  uint32_t index_pages;
  uint32_t table_used; /* in bytes, at most 0xFFFFFFFF */
  uint32_t index_used;
  uint32_t table_used_pct;
  uint32_t index_used_pct;
} a_table_info;

#define ADMINTOOL_UNKNOWN_PAGES 0xFFFFFFFFu

typedef struct a_db_info {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK statusrtn; /* not used */
  a_table_info* totals;   /* out, with `page_usage`; release it with DBInfoFree */
  const char* connectparms;

  /* The caller's buffers, and their sizes. Any may be null; a value that does not fit is cut. */
  char* dbnamebuffer;
  char* lognamebuffer;
  char* mirrornamebuffer;
  char* charcollationspecbuffer;
  char* charencodingbuffer;
  char* ncharcollationspecbuffer;
  char* ncharencodingbuffer;
  unsigned short dbbufsize;
  unsigned short logbufsize;
  unsigned short mirrorbufsize;
  unsigned short charcollationspecbufsize;
  unsigned short charencodingbufsize;
  unsigned short ncharcollationspecbufsize;
  unsigned short ncharencodingbufsize;

  a_sysinfo sysinfo;   /* out */
  uint32_t file_size;  /* out, with `page_usage`, in pages like the next three */
  uint32_t free_pages; /* or ADMINTOOL_UNKNOWN_PAGES */
  uint32_t bit_map_pages;
  uint32_t other_pages;
  unsigned quiet : 1; /* DBInfoDump prints nothing */
  unsigned page_usage : 1;
  unsigned checksum : 1;         /* out */
  unsigned encrypted_tables : 1; /* out */
} a_db_info;

/*   0  the record is filled; a failure to get the page usage is only reported
 *   1  the settings cannot be read
 *   9  no connection */
ADMINTOOL_API short DBInfo(a_db_info* iinfo);

/* Sends what DBInfo has found to `msgrtn`, as a report. Returns 0. */
ADMINTOOL_API short DBInfoDump(const a_db_info* iinfo);

/* Releases `totals` and sets it to null. Returns 0. */
ADMINTOOL_API short DBInfoFree(a_db_info* iinfo);

#ifdef __cplusplus
}
#endif

#endif
