/* Creating and upgrading a database. */
#ifndef ADMINTOOL_CREATE_H
#define ADMINTOOL_CREATE_H

#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The units of the sizes below. */
enum {
  DBSP_UNIT_PAGES = 1,
  DBSP_UNIT_BYTES = 2,
  DBSP_UNIT_KILOBYTES = 3,
  DBSP_UNIT_MEGABYTES = 4,
  DBSP_UNIT_GIGABYTES = 5,
  DBSP_UNIT_TERABYTES = 6
};

/* The settings of a column store; zero or null leaves one out. DBCreate stores the sizes back in
 * megabytes, and the page and block sizes in bytes, but leaves their units as they were. */
typedef struct a_create_db_vq_ext {
  const char* vqpath;
  uint32_t vqsize;
  int vqsize_unit;
  uint32_t vqpgsize;
  int vqpgsize_unit;
  uint32_t vqblksize;
  int vqblksize_unit;
  uint32_t vqreservesize;
  int vqreservesize_unit;
  const char* vqmsgpath;
  const char* vqtmppath;
  uint32_t vqtmpsize;
  int vqtmpsize_unit;
  uint32_t vqtmpreservesize;
  int vqtmpreservesize_unit;
} a_create_db_vq_ext;

/* A null text leaves its setting to the server. */
typedef struct a_create_db {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  const char* dbname;
  const char* logname;   /* empty for no transaction log; DBCreate replaces null by that */
  const char* startline; /* of the server that does the work; null for the usual one */
  const char* default_collation;
  const char* nchar_collation;
  const char* encoding;
  const char* mirrorname;      /* only with a log */
  const char* data_store_type; /* one word */
  const char* encryption_key;  /* this and the next only with `encrypt` */
  const char* encryption_algorithm;
  a_create_db_vq_ext* vq_params;
  int db_size_unit;
  uint32_t db_size;         /* the initial size; 0 for the least */
  unsigned short page_size; /* 2048, 4096, 8192, 16384 or 32768 */
  char verbose;             /* the server's messages go to `msgrtn` */
  char accent_sensitivity;  /* 'y' respect, 'f' French, 0 the default, else ignore */
  const char* dba_uid;
  const char* dba_pwd;
  unsigned blank_pad : 2; /* 1 for on */
  unsigned respect_case : 1;
  unsigned encrypt : 1;
  unsigned avoid_view_collisions : 1;
  unsigned tessel : 1;
  unsigned checksum : 1;
  unsigned encrypted_tables : 1;             /* with `encrypt`: chosen tables, not the whole */
  unsigned case_sensitivity_use_default : 1; /* `respect_case` does not count */
  unsigned sys_proc_definer : 1;
} a_create_db;

/*   0  created
 *   1  a setting is not valid, or the server failed
 *   3  the database file, the log or the mirror exists */
ADMINTOOL_API short DBCreate(a_create_db* cdb);

typedef struct an_upgrade_db {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK statusrtn; /* not used */
  const char* connectparms;
  unsigned quiet : 1;
  unsigned tessel : 1;
  unsigned restart : 1;            /* the database is restarted afterwards */
  unsigned short sys_proc_definer; /* 1 on, 2 off, else as it is */
} an_upgrade_db;

/* Brings the system objects of a database up to the server's release.
 *
 *   0  upgraded
 *   1  the server refused
 *   9  no connection */
ADMINTOOL_API short DBUpgrade(const an_upgrade_db* uinfo);

#ifdef __cplusplus
}
#endif

#endif
