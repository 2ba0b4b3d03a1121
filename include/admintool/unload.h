/* Migrating a database of the previous generation: unloading it to a script and data files, and
 * reloading it into a new, an existing or a replacement database. A database of the current
 * generation is refused. docs/unload.md shows how the fields combine. */
#ifndef ADMINTOOL_UNLOAD_H
#define ADMINTOOL_UNLOAD_H

#include <admintool/names.h>
#include <admintool/results.h>
#include <admintool/sysinfo.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values of `unload_type`. */
enum {
  UNLOAD_SCHEMA_AND_DATA = 0,
  UNLOAD_DATA = 1,
  UNLOAD_SCHEMA = 2, /* from a server that is already running */
  UNLOAD_SCHEMA_FULL_SCRIPT = 3,
  UNLOAD_SCHEMA_BY_NAME = 4
};

/* The values of `verbose`. */
enum { UNLOAD_QUIET = 0, UNLOAD_MESSAGES = 1, UNLOAD_DETAILS = 2 };

typedef struct an_unload_db {
  unsigned short version;
  MSG_CALLBACK errorrtn;
  MSG_CALLBACK msgrtn;
  MSG_CALLBACK statusrtn;
  MSG_CALLBACK confirmrtn;
  const char* connectparms;    /* of the source; all but UNLOAD_SCHEMA need its DatabaseFile */
  const char* temp_dir;        /* for the data files */
  const char* reload_filename; /* the script */
  const char* ms_filename;     /* the new main store; null for "new_main_store.vq" */
  /* `temp_dir` as the server sees it. If it is null, a replacement stores the directory of the
   * source's log here, and the caller releases that text with free(). */
  const char* remote_dir;
  const char* subscriber_username; /* of an extraction */
  const char* site_name;           /* likewise */
  const char* template_name;       /* not used */
  /* Encrypts the data files, or the new database. Allocate it with malloc(): the library releases
   * it and leaves null here. A DatabaseKey in `connectparms` takes its place. */
  char* encryption_key;
  const char* encryption_algorithm;
  const char* locale;              /* not used */
  const char* startline;           /* more switches for the current server */
  const char* startline_old;       /* for the older one; with `startline_name`, a server's name */
  const char* reload_connectparms; /* reload into this existing database */
  const char* reload_db_filename;  /* reload into this new file */
  const char* reload_db_logname;
  p_name table_list; /* "table" or "owner.table" */
  a_sysinfo sysinfo; /* out: of the source */
  int64_t notemp_size;
  int32_t ms_reserve;
  int32_t ms_size; /* after a reload, the size that was used */
  unsigned short isolation_level;
  unsigned short reload_page_size; /* 0 for the source's */
  char unload_type;
  char verbose;
  char escape_char;        /* neither a quote, an "x" nor a control character */
  char unload_interrupted; /* another thread or a signal handler sets it to 1 to stop the run */

  unsigned unordered : 1; /* rows need not come in the order of their key */
  unsigned no_confirm : 1;
  unsigned use_internal_unload : 1; /* the server writes the data files, or feeds a pipe */
  unsigned refresh_mat_view : 1;
  unsigned table_list_provided : 1;
  unsigned exclude_tables : 1; /* `table_list` names those to leave out */
  unsigned preserve_ids : 1;
  unsigned replace_db : 1; /* the new database takes the place of the source */
  unsigned escape_char_present : 1;
  unsigned use_internal_reload : 1;
  unsigned recompute : 1;
  unsigned make_auxiliary : 1;
  unsigned profiling_uses_single_dbspace : 1;
  unsigned encrypted_tables : 1;
  unsigned remove_encrypted_tables : 1;
  unsigned extract : 1; /* only what `subscriber_username` subscribes to; the next eight apply */
  unsigned start_subscriptions : 1;
  unsigned exclude_foreign_keys : 1;
  unsigned exclude_procedures : 1;
  unsigned exclude_triggers : 1;
  unsigned exclude_views : 1;
  unsigned isolation_set : 1; /* use `isolation_level` */
  unsigned include_where_subscribe : 1;
  unsigned exclude_hooks : 1; /* not used */
  unsigned compress_output : 1;
  unsigned display_create : 1;
  unsigned display_option : 1;           /* the caller's own */
  unsigned preserve_identity_values : 1; /* not used */
  unsigned no_reload_status : 1;
  unsigned startline_name : 1;
  unsigned debug : 1;         /* statements go to `msgrtn`, without keys and passwords */
  unsigned schema_reload : 1; /* an existing database gets the schema too */

  unsigned genscript : 1; /* only write the script of a reload */
  unsigned runscript : 1; /* reload with such a script */
  unsigned suppress_statistics : 1;
} an_unload_db;

/* One unload at a time may run in a process. After a failure the files that a reload made are gone,
 * and a database that was to be replaced is as it was.
 *
 *   0    done
 *   1    failed
 *   3    the directory, a script file or a data file cannot be created
 *   5    stopped through `unload_interrupted`
 *   255  the directory or the script is not named, or a setting has no meaning */
ADMINTOOL_API int ZARezava(an_unload_db* uinfo);

#ifdef __cplusplus
}
#endif

#endif
