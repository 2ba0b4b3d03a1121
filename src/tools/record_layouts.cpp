// The records of the operations on a running database are a binary interface: no field may move.
#include <admintool/backup.h>
#include <admintool/collate.h>
#include <admintool/create.h>
#include <admintool/info.h>
#include <admintool/library.h>
#include <admintool/validate.h>

#include <cstddef>

static_assert(sizeof(a_dezudid_info) == 8 && offsetof(a_dezudid_info, errorrtn) == 0);
static_assert(sizeof(a_backup_db) == 88 && offsetof(a_backup_db, backup_interrupted) == 69 &&
              offsetof(a_backup_db, backup_comment) == 72);
static_assert(sizeof(a_truncate_log) == 40 && offsetof(a_truncate_log, truncate_interrupted) == 32);
static_assert(sizeof(a_create_db) == 152 && offsetof(a_create_db, vq_params) == 104 &&
              offsetof(a_create_db, page_size) == 120 && offsetof(a_create_db, dba_uid) == 128);
static_assert(sizeof(a_create_db_vq_ext) == 72 && offsetof(a_create_db_vq_ext, vqmsgpath) == 40);
static_assert(sizeof(an_upgrade_db) == 48 && offsetof(an_upgrade_db, sys_proc_definer) == 42);
static_assert(sizeof(a_db_info) == 160 && offsetof(a_db_info, dbbufsize) == 104 &&
              offsetof(a_db_info, sysinfo) == 120 && offsetof(a_db_info, file_size) == 136);
static_assert(sizeof(a_table_info) == 48 && offsetof(a_table_info, table_id) == 16);
static_assert(sizeof(a_validate_db) == 56 && offsetof(a_validate_db, type) == 48);
static_assert(sizeof(a_db_collation) == 72 && offsetof(a_db_collation, confirmrtn) == 40);
static_assert(sizeof(a_start_db) == 48 && offsetof(a_start_db, errorrtn) == 32);
static_assert(sizeof(a_syscoll_info) == 72 && offsetof(a_syscoll_info, cursor_open) == 64);
