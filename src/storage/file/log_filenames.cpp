#include "storage/file/log_filenames.h"

#include "report/reports.h"
#include "storage/file/file_names.h"

namespace admintool {
namespace {

std::optional<LogFilenames> ReadFilenames(const char* dbname, const a_headpage_info& hdi,
                                          bool allow_log) {
  if (allow_log && DBIsDBLog(hdi)) return LogFilenames{.log = dbname, .is_log = true};
  if (GetPageId(hdi, hdi.first_page) != a_page_id{0, kMainFile}) return std::nullopt;

  StoredLogNames stored;
  if (hdi.ts->GetLogNames(hdi.first_page, hdi.DB, stored) != FILE_OKAY && stored.log.empty()) {
    return std::nullopt;
  }
  return LogFilenames{.log = MakeDBFullPath(stored.log, dbname),
                      .mirror = MakeDBFullPath(stored.mirror, dbname),
                      .needs_recovery = DBHasRollback(hdi, hdi.first_page, nullptr)};
}

}  // namespace

std::optional<LogFilenames> GetLogFilenames(ZString dbname, a_headpage_info& hdi,
                                            const OpenOptions& options, bool allow_log) {
  if (OpenDB(dbname, hdi, options).is_error()) return std::nullopt;
  std::optional<LogFilenames> names = ReadFilenames(dbname.c_str(), hdi, allow_log);
  CloseDB(hdi);
  if (!names) NotADatabase(dbname.c_str(), options.errorrtn);
  return names;
}

std::optional<LogFilenames> GetLogFilenamesFromDB(ZString dbname, MSG_CALLBACK errorrtn,
                                                  bool allow_log) {
  a_headpage_info hdi;
  return GetLogFilenames(dbname, hdi, {.oldest = STORE_VER_12, .errorrtn = errorrtn}, allow_log);
}

}  // namespace admintool
