// DBInfo and DBInfoFree.
#include <admintool/info.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/memory/allocate.h"
#include "base/text/ascii.h"
#include "base/text/bounded.h"
#include "base/text/trim.h"
#include "messages/info.h"
#include "messages/sql.h"
#include "report/exported.h"
#include "sql/client/connection.h"
#include "sql/cursors/sqlca_calls.h"

namespace admintool {
namespace {

constexpr char kSettingsQuery[] =
    "SELECT db_property( 'File' ), db_property( 'LogName' ), db_property( 'LogMirrorName' ),"
    " db_property( 'PageSize' ), db_property( 'Encryption' ), db_property( 'EncryptionScope' ),"
    " db_property( 'BlankPadding' ), db_property( 'CaseSensitive' ), db_property( 'Checksum' ),"
    " db_property( 'Collation' ), db_extended_property( 'Collation', 'Specification' ),"
    " db_property( 'Charset' ), db_extended_property( 'NCharCollation', 'Specification' ),"
    " db_property( 'NCharCharset' ) FROM SYS.DUMMY";

// Reports an error.
bool Check(const a_db_info& info, const sql::Status& status) {
  if (status.failed()) Message(info.errorrtn, "%1", status.message());
  return !status.failed();
}

void CopyOut(char* buffer, size_t size, const std::string& value) {
  if (buffer == nullptr || size == 0) return;
  ut_strcpy(buffer, size, value.c_str());
  RTrim(buffer);
}

bool ReadSettings(sql::Connection& db, a_db_info& info) {
  std::string file, log, mirror, padding, case_sensitive, checksum, collation;
  std::string char_specification, charset, nchar_specification, nchar_charset;
  std::optional<std::string> encryption, scope;
  a_sysinfo& sysinfo = info.sysinfo;
  const sql::Status read = db.Select(
      {file, log, mirror, sysinfo.page_size, encryption, scope, padding, case_sensitive, checksum,
       collation, char_specification, charset, nchar_specification, nchar_charset},
      kSettingsQuery);
  if (!Check(info, read)) return false;

  CopyOut(info.dbnamebuffer, info.dbbufsize, file);
  CopyOut(info.lognamebuffer, info.logbufsize, log);
  CopyOut(info.mirrornamebuffer, info.mirrorbufsize, mirror);
  CopyOut(info.charcollationspecbuffer, info.charcollationspecbufsize, char_specification);
  CopyOut(info.charencodingbuffer, info.charencodingbufsize, charset);
  CopyOut(info.ncharcollationspecbuffer, info.ncharcollationspecbufsize, nchar_specification);
  CopyOut(info.ncharencodingbuffer, info.ncharencodingbufsize, nchar_charset);
  CopyOut(sysinfo.default_collation, sizeof sysinfo.default_collation, collation);

  sysinfo.blank_padding = StartsWithIgnoreCase(padding, "ON");
  sysinfo.case_sensitivity = StartsWithIgnoreCase(case_sensitive, "ON");
  info.checksum = StartsWithIgnoreCase(checksum, "ON");
  if (scope) {
    sysinfo.encryption = StartsWithIgnoreCase(*scope, "Database");
    info.encrypted_tables = StartsWithIgnoreCase(*scope, "Table");
  } else {  // an older server, which encrypts all or nothing
    sysinfo.encryption = encryption && !StartsWithIgnoreCase(*encryption, "None");
  }
  sysinfo.valid_data = true;
  return true;
}

// The field for a row that counts pages of no table; null for any other row.
uint32_t* TotalNamed(a_db_info& info, std::string_view name) {
  if (EqualsIgnoreCase(name, "Free pages")) return &info.free_pages;
  if (EqualsIgnoreCase(name, "Bit map pages")) return &info.bit_map_pages;
  if (EqualsIgnoreCase(name, "Other pages")) return &info.other_pages;
  return EqualsIgnoreCase(name, "Total pages") ? &info.file_size : nullptr;
}

uint32_t BytesInUse(uint64_t page_size, uint32_t pages, uint32_t percent) {
  const double bytes = static_cast<double>(page_size * pages) * percent / 100;
  return static_cast<uint32_t>(std::min<double>(bytes, UINT32_MAX));
}

// Null, after a report, without memory.
a_table_info* NewEntry(const a_db_info& info, a_table_info row, std::string_view name) {
  row.table_used = BytesInUse(info.sysinfo.page_size, row.table_pages, row.table_used_pct);
  row.index_used = BytesInUse(info.sysinfo.page_size, row.index_pages, row.index_used_pct);
  row.table_name = ut_strndup(name.data(), name.size());
  void* entry = row.table_name != nullptr ? ut_memdup(&row, sizeof row) : nullptr;
  if (entry == nullptr) {
    NoMemory(row.table_name != nullptr ? sizeof row : name.size() + 1, info.errorrtn);
    ut_free(row.table_name);
  }
  return static_cast<a_table_info*>(entry);
}

void ReadPageUsage(sql::Connection& db, a_db_info& info) {
  info.file_size = 1;
  sql::Cursor rows = db.Open({.name = "C_USAGE"}, "CALL dbo.qd_table_page_usage()");
  a_table_info** end = &info.totals;
  a_table_info row{};
  int64_t unused = 0;
  std::string padded_name;
  while (rows.Next(row.table_id, row.table_pages, row.table_used_pct, row.index_pages,
                   row.index_used_pct, unused, padded_name)) {
    const std::string_view name = TrimRight(padded_name, " ");
    if (uint32_t* total = TotalNamed(info, name)) {
      *total = row.table_pages;
      continue;
    }
    *end = NewEntry(info, row, name);
    if (*end == nullptr) break;
    end = &(*end)->next;
  }
  Check(info, rows.status());
  if (rows.status().code() == SQLC_PROCEDURE_NOT_FOUND) {
    MessageByID(info.errorrtn, msg::kInfoNoPageUsage);
  }
  Check(info, rows.Close());
}

ToolResult Info(a_db_info& info) {
  info.totals = nullptr;
  info.file_size = info.bit_map_pages = info.other_pages = 0;
  info.free_pages = ADMINTOOL_UNKNOWN_PAGES;
  info.sysinfo.valid_data = false;

  sql::Connection db;
  if (!db.Init()) {
    MessageByID(info.errorrtn, msg::kClientLibraryNotStarted);
    return ToolResult::kFailed;
  }
  if (!tools_string_connect(db.ca(), TextOrEmpty(info.connectparms), /*ignore_flagger=*/true)) {
    Check(info, db.status());
    return ToolResult::kNoConnection;
  }
  const bool read = ReadSettings(db, info);
  if (read && info.page_usage) ReadPageUsage(db, info);
  Check(info, db.Rollback());
  return read ? ToolResult::kOk : ToolResult::kFailed;
}

}  // namespace
}  // namespace admintool

short DBInfo(a_db_info* iinfo) { return admintool::RunExported(iinfo, admintool::Info); }

short DBInfoFree(a_db_info* iinfo) {
  while (iinfo != nullptr && iinfo->totals != nullptr) {
    a_table_info* entry = std::exchange(iinfo->totals, iinfo->totals->next);
    admintool::ut_free(entry->table_name);
    admintool::ut_free(entry);
  }
  return ADMINTOOL_OK;
}
