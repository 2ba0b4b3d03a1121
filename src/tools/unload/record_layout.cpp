// The record of <admintool/unload.h> is a binary interface with programs that are already built.
#include <admintool/unload.h>

#include <cstddef>

static_assert(offsetof(an_unload_db, connectparms) == 40);
static_assert(offsetof(an_unload_db, encryption_key) == 104);
static_assert(offsetof(an_unload_db, reload_connectparms) == 144);
static_assert(offsetof(an_unload_db, table_list) == 168);
static_assert(offsetof(an_unload_db, sysinfo) == 176);
static_assert(offsetof(an_unload_db, notemp_size) == 192);
static_assert(offsetof(an_unload_db, isolation_level) == 208);
static_assert(offsetof(an_unload_db, unload_interrupted) == 215);
static_assert(sizeof(an_unload_db) == 224);
