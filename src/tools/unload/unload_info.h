// What the steps of one unload share.
//
// A step that fails has reported why. It gives false or a ToolResult, or after an SQL error leaves
// through the exit frame; either way the driver in unload.cpp tidies up.
#pragma once

#include <admintool/unload.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text/wipe.h"
#include "sql/cursors/cursor_state.h"
#include "tools/unload/cleanup_list.h"
#include "tools/unload/file_names.h"
#include "tools/unload/run_report.h"
#include "tools/unload/script/script_files.h"

namespace admintool::unload {

inline constexpr char kDefaultEscape = '\\';

struct an_unload_info {
  explicit an_unload_info(an_unload_db& record)
      : uinfo(record),
        fia(record.errorrtn),
        report(record.errorrtn),
        cleanup_files(record.errorrtn) {}
  ~an_unload_info() {
    if (encryption_key) Wipe(*encryption_key);
    Wipe(vq_randpass);
  }

  // ---- What the caller asks for ----

  // Whether the run reloads, or with `genscript` writes the script of a run that will.
  bool reloading() const { return uinfo.reload_connectparms != nullptr || into_new_file(); }
  bool into_new_file() const { return uinfo.reload_db_filename != nullptr || uinfo.replace_db; }
  bool creates_target() const {
    return uinfo.replace_db || (into_new_file() && uinfo.reload_connectparms == nullptr);
  }
  bool schema_reload() const { return uinfo.schema_reload || creates_target(); }
  // Such a run neither starts a server nor takes the database for itself.
  bool schema_only() const { return uinfo.unload_type == UNLOAD_SCHEMA; }
  bool with_data() const { return uinfo.unload_type <= UNLOAD_DATA; }
  bool detailed() const { return uinfo.verbose == UNLOAD_DETAILS; }
  char escape_char() const {
    return uinfo.escape_char_present ? uinfo.escape_char : kDefaultEscape;
  }
  // Otherwise a key is that of the new database.
  bool encrypted_output() const { return encryption_key && !into_new_file(); }
  bool interrupted() const { return std::atomic_ref(uinfo.unload_interrupted).load() == 1; }

  an_unload_db& uinfo;
  std::optional<std::string> encryption_key;
  bool unload_charset = false;  // the source's connection string names a character set
  bool reload_charset = false;  // that of the reload does

  // ---- The servers ----

  CursorStatePtr cs;         // the source
  CursorStatePtr reload_cs;  // the target, or the utility database that is to create it
  bool old_format = false;   // the older server has the source
  bool is_mpx = false;       // the source is the writer of a multiplex
  std::string vq_randpass;   // of the utility database
  std::string old_eng_name;
  std::string orig_startline;
  std::string mod_startline;  // the switches that the running server must show; empty if unknown

  // ---- The source ----

  bool new_catalog = false;
  bool remote_enabled = false;
  bool publications_exist = false;
  bool article_queries = false;
  bool dv_lastcommit_there = false;
  bool table_page_cnt = false;
  std::string DBA_username = "DBA";
  std::string DBO_username;
  std::string faked_db_charset;        // derived, when the library does not know the database's
  std::optional<uint32_t> subscriber;  // the user id, in an extraction

  // ---- Files; names are in the operating system's character set ----

  zarezava_names names;
  std::string unload_dir;
  std::string old_msg_file;
  std::string new_msg_file;
  bool ms_file_israwdevice = false;
  uint32_t reload_pagesize = 0;
  a_file_info_array fia;
  RunReport report;
  CleanupList cleanup_files;
};

inline const char* GetMs_filename(const an_unload_info& ui) {
  return ui.uinfo.ms_filename != nullptr ? ui.uinfo.ms_filename : "new_main_store.vq";
}

// The size itself if a database can have it, else the usual one.
constexpr uint32_t UsablePageSize(uint32_t size) {
  constexpr uint32_t kSmallest = 2048, kUsual = 4096, kLargest = 32768;
  return size >= kSmallest && size <= kLargest ? size : kUsual;
}

}  // namespace admintool::unload
