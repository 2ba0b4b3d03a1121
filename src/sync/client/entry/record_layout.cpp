// The parameter record and the status records are a binary interface with the host programs: no
// field and no flag bit may move.
#include <admintool/sync.h>

#include <cstddef>

namespace {

static_assert(offsetof(a_sync_db, errorrtn) == 8);
static_assert(offsetof(a_sync_db, warningrtn) == 88);
static_assert(offsetof(a_sync_db, upload_defs) == 96);
static_assert(offsetof(a_sync_db, offline_dir) == 112);
static_assert(offsetof(a_sync_db, argv) == 176);
static_assert(offsetof(a_sync_db, connectparms) == 200);
static_assert(offsetof(a_sync_db, sync_opt) == 280);
static_assert(offsetof(a_sync_db, no_offline_logscan) == 288);
static_assert(offsetof(a_sync_db, dlg_info_msg) == 328);
static_assert(offsetof(a_sync_db, min_cache) == 332 &&
              offsetof(a_sync_db, min_cache_suffix) == 336);
static_assert(offsetof(a_sync_db, max_cache) == 340 &&
              offsetof(a_sync_db, max_cache_suffix) == 344);
static_assert(offsetof(a_sync_db, init_cache) == 348 &&
              offsetof(a_sync_db, init_cache_suffix) == 352);
static_assert(offsetof(a_sync_db, background_retry) == 356);
static_assert(sizeof(a_sync_db) == 376);

static_assert(sizeof(a_syncpub) == 32 && offsetof(a_syncpub, ext_opt) == 24);
static_assert(sizeof(DbsyncParseCmdlineInfo) == 16);
static_assert(sizeof(a_version_info) == 4);
static_assert(sizeof(a_begin_synch_status) == 384 &&
              offsetof(a_begin_synch_status, pub_names) == 128);
static_assert(sizeof(a_begin_logscan_status) == 4);
static_assert(sizeof(an_upload_ack) == 4);
static_assert(sizeof(an_end_download_status) == 8);
static_assert(sizeof(an_end_synch_status) == 8 && offsetof(an_end_synch_status, restart) == 4);

// The order of the flag bits in the words at 360, 364 and 368 is checked by the tests.

}  // namespace
