#include "log/source/online_log.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "base/text/char_stepper.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/connection_strings/parse_error.h"
#include "config/data_sources/client_parms.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/collation.h"
#include "locale/messages/lang_string.h"
#include "messages/common.h"
#include "messages/sql.h"
#include "messages/storage.h"
#include "sql/audit.h"
#include "sql/database_collation.h"

namespace admintool {
namespace {

constexpr int32_t kTransactionLogFile = -2;
constexpr size_t kPageSizeAnswer = 2;  // in sqlerrd, after BACKUP_OP_SCAN_START
constexpr size_t kGenerationAnswer = 3;
constexpr uint32_t kMaxPageSize = 1 << 16;
constexpr uint32_t kDefaultBlobThreshold = 256;
constexpr uint32_t kMinBlobThreshold = 100;

// What BACKUP_OP_SCAN_START gives, which is newer than what the log's first page says.
constexpr std::array kCurrentPositions = {&a_dezudid_vars::Redo_begin, &a_dezudid_vars::LTM_trunc,
                                          &a_dezudid_vars::Remote_trunc,
                                          &a_dezudid_vars::DBSync_trunc, &a_dezudid_vars::LTM_sent};

bool LogWasRestarted(const sql::Status& status) {
  return status.code() == SQLC_TRUNCATED || status.code() == SQLC_LOG_RESTARTED;
}

std::string DirectoryOf(std::string_view path) {
  const std::string directory = RemoveFilename(OsCharStepper(), path);
  return directory.empty() ? "./" : directory;
}

}  // namespace

short a_online_info::Online_Init() {
  if (!Connect() || !FindLog()) return kScanFailed;
  const short result = OpenLog();
  if (result == kScanOk) ReadSettings();
  return result;
}

void a_online_info::Online_Fini() {
  // The server also stops the reading when the connection ends, so a refusal does no harm.
  if (std::exchange(reading_, false)) (void)server_.Backup(BACKUP_OP_SCAN_END);
  server_.Fini();
}

bool a_online_info::Connect() {
  a_scan_log& sinfo = context_.sinfo;
  if (!server_.Init()) {
    context_.Error(msg::kClientLibraryNotStarted);
    return false;
  }
  a_string_parms parameters;
  if (const a_parse_ret result = ParseDBClientStringParms(sinfo.conn_parms, parameters);
      result != PARSE_OK) {
    Message(sinfo.errorrtn, "%1!s!", GetParseErrorInfo(result, parameters, OSLangString));
    return false;
  }
  if (sinfo.encryption_key.empty()) sinfo.encryption_key = parameters.get(client_key::kDatabaseKey);
  parameters.set(client_key::kConnectionName, sinfo.conn_name.empty() ? "scan" : sinfo.conn_name);

  std::string connect_string = BuildConnectString(parameters);
  const sql::Status status = server_.Connect(connect_string);
  Wipe(connect_string);
  if (status.failed()) Report(status);
  return !status.failed();
}

bool a_online_info::FindLog() {
  if (context_.sinfo.vq_disabled && EqualsIgnoreCase(Property("VQStore").value_or(""), "ON")) {
    context_.Error(msg::kLogOfAnalyticStore);
    return false;
  }
  const std::optional<std::string> name = Property("LogName");
  if (!name) {
    context_.Error(msg::kLogNotInUse);
    return false;
  }
  translog_path_ = DirectoryOf(*name);
  return true;
}

short a_online_info::OpenLog() {
  sql::Descriptor positions(kCurrentPositions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    positions[i].Allocate(DT_BINARY, sizeof(a_redo_pos));
  if (const sql::Status status = server_.Backup(BACKUP_OP_SCAN_START, 0, 0, &positions);
      !status.clean()) {
    Report(status);
    return kScanFailed;
  }
  reading_ = true;
  const auto page_size = std::min<uint32_t>(server_.ca().sqlerrd[kPageSizeAnswer], kMaxPageSize);
  const auto generation = static_cast<uint16_t>(server_.ca().sqlerrd[kGenerationAnswer]);

  page_[0].Allocate(DT_LONGBINARY, page_size);
  if (const sql::Status status = RequestPage(BACKUP_OP_SCAN_READ, 0); !status.clean()) {
    Report(status);
    return LogWasRestarted(status) ? kScanLogTruncated : kScanFailed;
  }
  hdinfo_.first_page.resize(page_size);
  if (!CopyPage(hdinfo_.first_page)) return kScanFailed;
  const UTErrorCode error =
      OpenDefPage(hdinfo_, {.encryption_key = context_.key(), .oldest = STORE_VER_10});
  if (error.is_error()) {
    Message(context_.sinfo.errorrtn, "%1!s!", OSLangString.FormatErrorMessage(error));
    return kScanFailed;
  }
  if (!CheckFormat(kFileVersion, context_.sinfo.errorrtn)) return kScanFailed;

  for (size_t i = 0; i < positions.size(); ++i) {
    hdinfo_.DB.*kCurrentPositions[i] = ByteReader(AsBytes(positions[i].bytes())).Read<a_redo_pos>();
  }
  hdinfo_.DB.Generation = generation;
  return kScanOk;
}

void a_online_info::ReadSettings() {
  verify_threshold_ = Option("Verify_threshold", kDefaultVerifyThreshold);
  blob_threshold_ = std::max(Option("Blob_threshold", kDefaultBlobThreshold), kMinBlobThreshold);
  log_size_ = std::max(Online_GetLastRedoPos(), vars().Redo_begin) - vars().Redo_begin;
  if (const std::optional<std::string> mirror = Property("LogMirrorName")) {
    mirrorlog_path_ = DirectoryOf(*mirror);
  }
  deletion_policy_ = DeletionPolicy::Parse(Option<std::string>("Delete_old_logs", ""),
                                           Option<std::string>("Keep_old_mirror_logs", ""));
}

// Nothing when the property is NULL, empty or unknown.
std::optional<std::string> a_online_info::Property(const char* name) {
  std::string value;
  const std::string query = std::string("SELECT db_property( '") + name + "' )";
  if (!server_.Select(sql::Into{value}, query).has_row() || TrimRight(value).empty()) {
    return std::nullopt;
  }
  return std::string(TrimRight(value));
}

template <typename T>
T a_online_info::Option(const char* name, T unset) {
  std::optional<T> value;
  return server_.GetOption(nullptr, name, value).clean() ? value.value_or(unset) : unset;
}

a_redo_pos a_online_info::Online_GetLastRedoPos() {
  return StringToRedoPos(Property("CurrentRedoPos").value_or(""));
}

sql::Status a_online_info::RequestPage(int operation, uint32_t page_no) {
  return server_.Backup(operation, kTransactionLogFile, page_no, &page_);
}

bool a_online_info::CopyPage(MutableByteView page) const {
  const ByteView answer = AsBytes(page_[0].bytes());
  if (answer.size() != page.size()) {
    context_.Error(msg::kLogIsDamaged);
    return false;
  }
  std::copy(answer.begin(), answer.end(), page.begin());
  return true;
}

bool a_online_info::FetchPage(MutableByteView page, uint32_t page_no) {
  bool rename = context_.sinfo.rename_log && log_size_ >= context_.sinfo.log_size;
  if (rename && renamed_) suicide(kScanLogRenamed);
  sql::Status status =
      RequestPage(rename ? BACKUP_OP_SCAN_READ_RENAME : BACKUP_OP_SCAN_READ, page_no);
  while (status.code() == SQLC_TRANSACTIONS_ACTIVE) {
    MessageByID(context_.log_rtn(), msg::kLogCannotBeRenamedYet);
    rename = false;
    status = RequestPage(BACKUP_OP_SCAN_READ, page_no);
  }

  if (status.not_found()) return false;
  if (LogWasRestarted(status)) {
    MessageByID(context_.message_rtn(), msg::kLogWasTruncated);
    suicide(kScanLogTruncated);
  }
  if (!status.clean()) Report(status);
  if (!status.clean() || !CopyPage(page)) suicide(kScanFailed);
  if (rename && *page_[0].entry().sqlind > 0) {
    MessageByID(context_.log_rtn(), msg::kLogRenamedTo, TrimRight(server_.ca().sqlerrmc));
    renamed_ = true;
  }
  return true;
}

bool a_online_info::Online_SetTruncationPos(int operation, a_redo_pos pos) {
  const auto high = static_cast<int32_t>(pos >> 32);
  return server_.Backup(operation, high, static_cast<uint32_t>(pos)).clean();
}

std::unique_ptr<UTCollation> a_online_info::LoadCollation() {
  return ut_load_collation(&Locale, server_.ca());
}

bool a_online_info::AuditUsage(std::string_view tool_name) {
  if (AuditUsageOnline(tool_name, server_.ca())) return true;
  if (server_.status().failed()) Report(server_.status());
  return false;
}

void a_online_info::Report(const sql::Status& status) const {
  Message(context_.sinfo.errorrtn, "%1!s!", status.message());
}

}  // namespace admintool
