// The seam for an application that keeps stored transactions in a stable queue of its own. The
// stores only start and finish the queue, and the default operations do nothing and succeed.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "storage/temp/page_cache.h"

namespace admintool {

struct a_stableq_info;

inline bool stub_init(MSG_CALLBACK /*msg_rtn*/, a_stableq_info** /*queue*/) { return true; }
inline bool stub_fini(a_stableq_info* /*queue*/) { return true; }
inline bool stub_readPage(a_stableq_info* /*queue*/, TempPage& /*page*/) { return true; }
inline bool stub_writePage(a_stableq_info* /*queue*/, const TempPage& /*page*/) { return true; }
inline bool stub_startDump(a_stableq_info* /*queue*/) { return true; }
inline bool stub_stopDump(a_stableq_info* /*queue*/) { return true; }
inline bool stub_startTransaction(a_stableq_info* /*queue*/) { return true; }
inline bool stub_stopTransaction(a_stableq_info* /*queue*/) { return true; }

struct CustomOutput {
  decltype(&stub_init) _co_init = stub_init;
  decltype(&stub_fini) _co_fini = stub_fini;
  decltype(&stub_readPage) _co_readPage = stub_readPage;
  decltype(&stub_writePage) _co_writePage = stub_writePage;
  decltype(&stub_startDump) _co_startDump = stub_startDump;
  decltype(&stub_stopDump) _co_stopDump = stub_stopDump;
  decltype(&stub_startTransaction) _co_startTransaction = stub_startTransaction;
  decltype(&stub_stopTransaction) _co_stopTransaction = stub_stopTransaction;
  bool _is_customized = false;
  uint16_t _short_id_version = 0;
};

}  // namespace admintool
