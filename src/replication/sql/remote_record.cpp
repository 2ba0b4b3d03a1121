// The layout of the agent's parameter record is a binary interface.
#include <admintool/replicate.h>

#include <cstddef>

// Each check pins the offset of one member, so adding, removing or resizing something in front of
// it stops the build instead of shifting what callers read and write.
static_assert(offsetof(a_remote_sql, confirmrtn) == 8);
static_assert(offsetof(a_remote_sql, msgqueuertn) == 32);
static_assert(offsetof(a_remote_sql, connectparms) == 40);
static_assert(offsetof(a_remote_sql, transaction_logs) == 48);
static_assert(offsetof(a_remote_sql, max_length) == 60);
static_assert(offsetof(a_remote_sql, queueparms) == 80);
static_assert(offsetof(a_remote_sql, receive_delay) == 96);
static_assert(offsetof(a_remote_sql, logrtn) == 104);
static_assert(offsetof(a_remote_sql, debug_dump_size) == 116);
static_assert(offsetof(a_remote_sql, include_scan_range) == 128);
static_assert(offsetof(a_remote_sql, argv) == 168);
static_assert(offsetof(a_remote_sql, log_size) == 176);
static_assert(offsetof(a_remote_sql, encryption_key) == 184);
static_assert(offsetof(a_remote_sql, log_file_name) == 192);
static_assert(offsetof(a_remote_sql, remote_output_file_name) == 208);
static_assert(offsetof(a_remote_sql, warningrtn) == 216);
static_assert(offsetof(a_remote_sql, mirror_logs) == 224);
// Catches growth behind the last pinned member: mirror_logs starts at 224, which leaves 8 bytes up
// to the end of the record.
static_assert(sizeof(a_remote_sql) == 232);
