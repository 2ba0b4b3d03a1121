// The questions that the first page of a file answers without its key.
#include <admintool/files.h>

#include "report/exported.h"
#include "storage/file/db_file.h"

namespace admintool {
namespace {

// 0 for a store that is newer than this library.
char ReleaseOf(a_db_store_version store) {
  constexpr char kReleases[] = {9, 9, 9, 10, 11, 12};
  static_assert(std::size(kReleases) == STORE_VER_NEWEST + 1);
  return store <= STORE_VER_NEWEST ? kReleases[store] : 0;
}

ToolResult CreatedVersion(a_db_version_info& dbv) {
  a_headpage_info hdi;
  if (OpenAndReadDefPage(TextOrEmpty(dbv.filename), hdi, {.errorrtn = dbv.errorrtn}).is_error()) {
    return ToolResult::kFileError;
  }
  if (OpenStoreInterfaceForDB(hdi, STORE_VER_PRE_80) != FILE_OKAY) return ToolResult::kFailed;
  dbv.created_version = ReleaseOf(hdi.store_version);
  return ToolResult::kOk;
}

// Whether the file opens and `inspect` says yes. Only a lack of memory is reported.
bool InspectQuietly(const char* name, MSG_CALLBACK errorrtn,
                    FunctionRef<bool(const a_headpage_info&)> inspect) {
  const auto open_and_inspect = [&] {
    a_headpage_info hdi;
    const OpenOptions options{.encrypt_info = ENCRYPT_INIT_NONE, .oldest = STORE_VER_12};
    const bool yes = OpenDB(TextOrEmpty(name), hdi, options).is_okay() && inspect(hdi);
    return yes ? ADMINTOOL_OK : ADMINTOOL_FAILED;
  };
  return RunGuarded(errorrtn, open_and_inspect) == ADMINTOOL_OK;
}

}  // namespace
}  // namespace admintool

using namespace admintool;

short DBCreatedVersion(a_db_version_info* dbv) { return RunExported(dbv, CreatedVersion); }

short IsDBLogFile(const char* fname, MSG_CALLBACK errorrtn) {
  return InspectQuietly(fname, errorrtn, DBIsDBLog) ? ADMINTOOL_IS_LOG_FILE : ADMINTOOL_NO_LOG_FILE;
}

a_bool GetDBOffsetInfo(const char* dbname, a_offset_info* offset_info, MSG_CALLBACK errorrtn) {
  if (offset_info == nullptr) return false;
  return InspectQuietly(dbname, errorrtn, [offset_info](const a_headpage_info& hdi) {
    *offset_info = {.generation = hdi.DB.Generation,
                    .ltm_trunc = hdi.DB.LTM_trunc,
                    .remote_trunc = hdi.DB.Remote_trunc,
                    .dbsync_trunc = hdi.DB.DBSync_trunc,
                    .redo_begin = hdi.DB.Redo_begin,
                    .ltm_sent = hdi.DB.LTM_sent};
    return true;
  });
}
