#include "config/data_sources/data_source.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/files/file_utils.h"
#include "base/os/environment.h"
#include "base/paths/directories.h"
#include "base/paths/search.h"
#include "base/thread/mutex.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/settings/ini_file.h"
#include "locale/install/placement.h"

namespace admintool {
namespace {

constexpr std::string_view kFileDsnSection = "ODBC";

// The data-source file that stays open between lookups.
class OpenDataSourceFile {
 public:
  a_parse_ret Use(std::string_view filename) {
    const std::lock_guard lock(mutex_);
    return Open(filename);
  }

  a_parse_ret Read(std::string_view filename, std::string_view name, c_cfg_section& section) {
    const std::lock_guard lock(mutex_);
    if (const a_parse_ret result = Open(filename)) return result;
    std::optional<c_cfg_section> found = file_->read_section(name);
    if (!found) return PARSE_INVALID_DSN;
    section = std::move(*found);
    return PARSE_OK;
  }

  void Close() {
    const std::lock_guard lock(mutex_);
    file_.reset();
  }

 private:
  a_parse_ret Open(std::string_view filename) {
    // Editors save by renaming a new file over the old one, which an open descriptor cannot see.
    if (file_ && file_->full_filename() == filename && !file_->was_replaced()) return PARSE_OK;
    file_ = std::make_unique<c_odbc_inifile>(filename,
                                             IniFileOptions{.isFileDSN = true, .do_search = true});
    if (file_->open_read_only()) return PARSE_OK;
    file_.reset();
    return PARSE_FILE_ERROR;
  }

  Mutex mutex_;
  std::unique_ptr<c_odbc_inifile> file_;
};

OpenDataSourceFile& CachedFile() {
  static OpenDataSourceFile file;
  return file;
}

a_parse_ret ReadDataSource(std::string_view name, bool is_file_dsn, c_cfg_section& section) {
  const std::string filename = LS_QualifyOdbcIniFile(is_file_dsn ? name : kOdbcIniName, true);
  if (filename.empty()) return PARSE_NO_INI_FILE;
  return CachedFile().Read(filename, is_file_dsn ? kFileDsnSection : name, section);
}

std::string_view FindEntry(const c_cfg_section& section, const a_key_value_map& row) {
  std::optional<std::string_view> value = section.get_value(row.fullName);
  if (!value || value->empty()) value = section.get_value(row.shortForm);
  for (const std::string_view alternate : row.alternates) {
    if (!value) value = section.get_value(alternate);
  }
  return value.value_or("");
}

a_parse_ret ReadRows(std::string_view name, bool is_file_dsn, KeywordTable map, size_t slots,
                     a_string_parms& sp) {
  if (!InitSizedStringParms(sp, slots)) return PARSE_NO_MEM;
  c_cfg_section section;
  if (const a_parse_ret result = ReadDataSource(name, is_file_dsn, section)) {
    sp.set_error_text(name);
    return result;
  }
  for (size_t slot = 0; slot < std::min(slots, map.size()); ++slot) {
    sp.set(slot, FindEntry(section, map[slot]));
  }
  return PARSE_OK;
}

// What a data source may contribute to a slot of the client table.
std::string_view AcceptedValue(size_t slot, std::string_view value) {
  switch (slot) {
    case client_key::kDataSourceName:
    case client_key::kFileDataSourceName:
      return {};  // one data source does not name another
    case client_key::kNewPassword:
      return value == "*" ? value : "";
    case client_key::kServerName:
      return value.substr(0, kMaxServerName);
    default:
      return value;
  }
}

std::vector<std::string> DataSourceFilePlaces(std::string_view filename) {
  std::vector<std::string> places;
  for (const char* variable : {"ODBCINI", "ODBC_INI"}) {
    if (auto path = ut_getenv(variable, kEnvironmentPathSize)) places.push_back(*path);
  }
  for (const auto& directory :
       {ut_getenv("ODBCHOME", kEnvironmentPathSize), ut_getenv("HOME", kEnvironmentPathSize),
        get_true_user_home_directory()}) {
    if (directory) places.push_back(*directory + '/' + std::string(filename));
  }
  return places;
}

}  // namespace

std::string LS_QualifyOdbcIniFile(std::string_view filename, bool do_search) {
  if (!do_search) return LS_PlaceOdbcIniFile(filename);
  for (const std::string& place : DataSourceFilePlaces(filename)) {
    if (PathExists(place)) return place;
  }
  return _searchenv(std::string(filename), "PATH");
}

a_parse_ret ReadProfile(std::string_view prfname, a_string_parms& sp, bool is_file_dsn,
                        size_t mapping_size) {
  const a_parse_ret result =
      ReadRows(prfname, is_file_dsn, MapDataSourceOptionTable, mapping_size, sp);
  for (size_t slot = 0; slot < sp.num_strings(); ++slot) {
    sp.set(slot, AcceptedValue(slot, sp.get(slot)));
  }
  return result;
}

a_parse_ret ReadProfile_Oracle(std::string_view prfname, a_string_parms& sp, bool is_file_dsn) {
  return ReadRows(prfname, is_file_dsn, MapOracleOptionTable, oracle_key::kCount, sp);
}

std::string GetODBCString(std::string_view dsn_name, std::string_view entry) {
  c_cfg_section section;
  if (ReadDataSource(dsn_name, false, section) != PARSE_OK) return {};
  return std::string(section.get_value(entry).value_or(""));
}

a_parse_ret InitINIFile(std::string_view filename) { return CachedFile().Use(filename); }

void ProfileFini() { CachedFile().Close(); }

}  // namespace admintool
