// Reads the caller's record, of which only the fields of its own version may be touched.
#pragma once

#include <admintool/log_transfer.h>

#include "log/source/scan_log.h"
#include "log/transfer/ltl_backend.h"

namespace admintool::ltl {

// The caller's progress procedure, if there is one.
struct TransferProgress {
  void operator()(a_gui_status status, uint64_t begin_or_where, uint64_t end,
                  const char* text = nullptr) const {
    if (update_gui != nullptr) update_gui(update_parm, status, begin_or_where, end, text);
  }

  UPDATE_GUI_PROC* update_gui = nullptr;
  a_update_gui_parms* update_parm = nullptr;
};

struct TransferSettings {
  a_scan_log sinfo;
  LogLTL::CommandCallback deliver;
  const char* scan_range = nullptr;  // the caller's own text
  TransferProgress progress;
  bool whole_tran = false;
  bool sends_long_values = false;
};

TransferSettings ReadTransferRecord(const a_dbtltm_info& record);

}  // namespace admintool::ltl
