#include "tools/unload/reload/dbspaces.h"

#include "sql/quoting.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

constexpr int64_t kUnknown = -1;

int64_t FileProperty(a_cursor_state& cs, std::string_view name, const std::string& file_id) {
  return Number(GetDBProperty(cs, PROPERTY_EXTENDED_DATABASE, name, nullptr, file_id.c_str()),
                kUnknown);
}

// In the source's pages: between what the tables take and what the file has in use.
int64_t EstimatePages(an_unload_info& ui, const std::string& file_id) {
  const int64_t free = FileProperty(*ui.cs, "FreePages", file_id);
  const int64_t size = FileProperty(*ui.cs, "FileSize", file_id);
  const int64_t tables = Number(SelectValue(*ui.cs,
                                            "select sum(table_page_count) + sum(ext_page_count)"
                                            " from SYS.SYSTABLE join SYS.SYSFILE f"
                                            " where f.file_id = " +
                                                file_id,
                                            C_PAGECOUNTS));
  if (free < 0 || free >= size) return tables;
  return tables <= 0 ? size - free : (tables + size - free) / 2;
}

bool PreGrowDBSpaces(an_unload_info& ui, int64_t file_id, std::string_view dbspace_name) {
  if (ui.uinfo.extract || !ui.with_data() || !ui.table_page_cnt || ui.reload_pagesize == 0) {
    return false;
  }
  const std::string id = std::to_string(file_id);
  const int64_t wanted = EstimatePages(ui, id) * ui.uinfo.sysinfo.page_size / ui.reload_pagesize;
  const int64_t missing = wanted - FileProperty(*ui.reload_cs, "FileSize", id);
  if (wanted <= 0 || missing <= 0) return false;
  ExecImmediate(*ui.reload_cs, "ALTER DBSPACE " + QuoteIdentifier(dbspace_name) + " ADD " +
                                   std::to_string(missing) + " PAGES");
  return true;
}

}  // namespace

void CreateDBSpaces(an_unload_info& ui) {
  if (ui.uinfo.unload_type == UNLOAD_DATA || ui.uinfo.profiling_uses_single_dbspace ||
      !TableExists(ui, "SYS", "SYSFILE")) {
    return;
  }
  PreGrowDBSpaces(ui, 0, "SYSTEM");
  constexpr char kDBSpaces[] =
      "SELECT file_name, dbspace_name, file_id FROM SYS.SYSFILE WHERE file_id > 0"
      " AND dbspace_name <> 'temporary' AND store_type <> 'VQ' ORDER BY file_id";
  for (const Row& row : SelectRows(*ui.cs, kDBSpaces, C_DBSPACES)) {
    const std::string file = Text(row[0]) + kNewFileSuffix, name = Text(row[1]);
    ExecImmediate(*ui.reload_cs, "CREATE DBSPACE " + QuoteIdentifier(name) + " AS " +
                                     QuoteLiteral(file) + "  CATALOG STORE ");
    // A database that was there before outlives a failure, and must not lose a file.
    if (ui.creates_target()) {
      ui.cleanup_files.AddFileToCleanupList(GetFullyQualifiedFileName(ui, ToOsCharset(ui, file)),
                                            /*check_file_exists=*/false);
    }
    PreGrowDBSpaces(ui, Number(row[2]), name);
  }
}

}  // namespace admintool::unload
