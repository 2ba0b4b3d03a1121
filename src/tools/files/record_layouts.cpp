// The records of <admintool/files.h> are a binary interface with programs that are already built.
#include <admintool/files.h>

#include <cstddef>

static_assert(offsetof(a_db_version_info, filename) == 24);
static_assert(offsetof(a_db_version_info, created_version) == 32);
static_assert(sizeof(a_db_version_info) == 40);

static_assert(offsetof(a_offset_info, ltm_trunc) == 8);
static_assert(offsetof(a_offset_info, redo_begin) == 32);
static_assert(sizeof(a_offset_info) == 48);

static_assert(offsetof(a_log_file_info_reserved_struct, version) == 4);
static_assert(offsetof(a_log_file_info_reserved_struct, min_store_version) == 8);
static_assert(offsetof(a_log_file_info_reserved_struct, cap_bits_len) == 16);
static_assert(offsetof(a_log_file_info_reserved_struct, db_needs_recovery) == 32);
static_assert(offsetof(a_log_file_info_reserved_struct, db_page_size) == 36);
static_assert(sizeof(a_log_file_info_reserved_struct) == 40);

static_assert(offsetof(a_log_file_info, dbname) == 16);
static_assert(offsetof(a_log_file_info, logname) == 32);
static_assert(offsetof(a_log_file_info, mirrorname) == 48);
static_assert(offsetof(a_log_file_info, reserved) == 64);
static_assert(sizeof(a_log_file_info) == 72);

static_assert(offsetof(a_change_log, dbname) == 24);
static_assert(offsetof(a_change_log, zap_current_offset) == 48);
static_assert(offsetof(a_change_log, encryption_key) == 64);
static_assert(offsetof(a_change_log, generation_number) == 72);
static_assert(sizeof(a_change_log) == 80);

static_assert(offsetof(an_erase_db, errorrtn) == 16);
static_assert(offsetof(an_erase_db, dbname) == 32);
static_assert(offsetof(an_erase_db, encryption_key) == 40);
static_assert(sizeof(an_erase_db) == 56);

// Flags have no offset, but a designated initializer compiles only in the order of declaration.
static_assert(a_change_log{.generation_number = 0,
                           .query_only = 1,
                           .quiet = 1,
                           .change_mirrorname = 1,
                           .change_logname = 1,
                           .ignore_ltm_trunc = 1,
                           .ignore_remote_trunc = 1,
                           .set_generation_number = 1,
                           .ignore_dbsync_trunc = 1}
                  .query_only);
static_assert(an_erase_db{.encryption_key = nullptr, .quiet = 1, .erase = 1}.quiet);
