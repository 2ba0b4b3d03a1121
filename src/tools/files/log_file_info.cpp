// DBLogFileInfo: which log and mirror a database file records.
#include <admintool/files.h>

#include <cstring>

#include "base/text/bounded.h"
#include "messages/errors.h"
#include "report/exported.h"
#include "storage/file/log_filenames.h"

namespace admintool {
namespace {

a_log_file_info_reserved_struct* FurtherQuestions(const a_log_file_info& linfo) {
  a_log_file_info_reserved_struct* reserved = linfo.reserved;
  const bool present = reserved != nullptr &&
                       reserved->signature == LOG_FILE_INFO_RESERVED_SIGNATURE &&
                       reserved->version <= LOG_FILE_INFO_RESERVED_VERSION_1;
  return present ? reserved : nullptr;
}

// With further questions, a file that is sound but too old for the caller has a report of its own.
std::optional<LogFilenames> FindNames(const a_log_file_info& linfo, a_headpage_info& hdi) {
  const char* dbname = TextOrEmpty(linfo.dbname);
  const auto attempt = [&](a_db_store_version oldest, MSG_CALLBACK errorrtn) {
    const OpenOptions options{
        .encryption_key = linfo.encryption_key, .oldest = oldest, .errorrtn = errorrtn};
    return GetLogFilenames(dbname, hdi, options, /*allow_log=*/true);
  };

  const a_log_file_info_reserved_struct* reserved = FurtherQuestions(linfo);
  if (reserved == nullptr) return attempt(STORE_VER_10, linfo.errorrtn);
  if (auto names = attempt(reserved->min_store_version, nullptr)) return names;
  if (!attempt(STORE_VER_80, nullptr)) return attempt(reserved->min_store_version, linfo.errorrtn);
  MessageByID(linfo.errorrtn, msg::kDbInitWrongVersion, dbname);
  return std::nullopt;
}

// A path is never cut, for it would then name some other file.
void GivePath(const std::string& path, char* buffer, size_t size) {
  if (buffer != nullptr && size != 0)
    ut_strcpy(buffer, size, path.size() < size ? path.c_str() : "");
}

void AnswerFurtherQuestions(a_log_file_info_reserved_struct& reserved, const a_headpage_info& hdi,
                            bool needs_recovery) {
  reserved.db_needs_recovery = needs_recovery;
  reserved.db_page_size = hdi.page_size;
  const auto& words = hdi.DB.capabilities._cap;
  if (reserved.cap_bits_buffer != nullptr && reserved.cap_bits_len >= sizeof words) {
    std::memcpy(reserved.cap_bits_buffer, words.data(), sizeof words);
  }
}

ToolResult LogFileInfo(const a_log_file_info& linfo) {
  a_headpage_info hdi;
  const std::optional<LogFilenames> names = FindNames(linfo, hdi);
  if (!names) return ToolResult::kFailed;
  GivePath(names->log, linfo.logname, linfo.logname_size);
  GivePath(names->mirror, linfo.mirrorname, linfo.mirrorname_size);

  if (!CheckCapabilities(hdi, linfo.errorrtn)) return ToolResult::kFailed;
  if (a_log_file_info_reserved_struct* reserved = FurtherQuestions(linfo)) {
    AnswerFurtherQuestions(*reserved, hdi, names->needs_recovery);
  }
  return ToolResult::kOk;
}

}  // namespace
}  // namespace admintool

short DBLogFileInfo(const a_log_file_info* linfo) {
  return admintool::RunExported(linfo, admintool::LogFileInfo);
}
