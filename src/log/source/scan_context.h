// What all layers of one scan share: its description, its settings and its way of reporting.
#pragma once

#include <cstdint>
#include <string>

#include "locale/messages/output.h"
#include "log/source/scan_codes.h"
#include "log/source/scan_log.h"
#include "messages/log_scan.h"

namespace admintool {

struct ScanContext {
  explicit ScanContext(const a_scan_log& description) : sinfo(description) {
    settings.zero_is_soal = sinfo.zero_is_soal;
  }

  // Whether the scan is offline and runs over a directory of logs.
  bool trans_multi_logs() const {
    return sinfo.read_mode == OFFLINE_MODE && !sinfo.directory_name.empty() &&
           sinfo.logname.empty();
  }

  // Null when there is none.
  const char* key() const {
    return sinfo.encryption_key.empty() ? nullptr : sinfo.encryption_key.c_str();
  }

  // These receive nothing when the scan is quiet.
  MSG_CALLBACK message_rtn() const { return sinfo.quiet ? nullptr : sinfo.msgrtn; }
  MSG_CALLBACK log_rtn() const { return sinfo.quiet ? nullptr : sinfo.logrtn; }

  // The trials of forced recovery fail by the thousand, and in silence.
  template <typename... Args>
  void Error(uint32_t id, const Args&... args) const {
    if (!recovering) MessageByID(sinfo.errorrtn, id, args...);
  }

  // In the form that the application asked for.
  std::string Position(a_redo_pos pos) const {
    return RedoPosCustomString(pos, sinfo.position_format());
  }

  a_scan_log sinfo;
  ScanSettings settings;
  bool recovering = false;  // a trial of forced recovery is running
};

}  // namespace admintool
