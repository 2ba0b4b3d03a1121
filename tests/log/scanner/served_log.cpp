/*
 * Supplies a db_backup that answers from the file at served_log.path, or hands the call to the
 * next db_backup that the loader finds if no path is set. A served call first takes a waiting
 * code; only one that ends well gets data, which Answer reads from the file, with the page size
 * and positions from its definition page.
 */
#include "served_log.h"

#include <dlfcn.h>
#include <sqlca.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "sql/client/descriptor.h"
#include "storage/page/definition_page.h"

namespace admintool::test {
namespace {

void AnswerStart(const a_definition_page& header, SQLCA& ca, SQLDA_VARIABLE* output) {
  // page_bits of 12 gives pages of 4096 bytes.
  ca.sqlerrd[2] = 1 << header.page_bits;
  ca.sqlerrd[3] = header.generation;
  const a_redo_pos positions[] = {header.redo_begin, header.ltm_trunc, header.remote_trunc,
                                  header.dbsync_trunc, header.ltm_sent};
  // Fills five output variables in a row, so the caller must supply that many.
  for (const a_redo_pos& position : positions) {
    sql::Variable(*output++).Assign(DT_BINARY, {reinterpret_cast<const char*>(&position), 8});
  }
}

void Answer(SQLCA& ca, int operation, size_t page_no, SQLDA* output) {
  std::ifstream file(served_log.path);
  const std::string log{std::istreambuf_iterator<char>(file), {}};
  const a_definition_page& header = DefinitionPage(AsBytes(log));
  if (operation == BACKUP_OP_SCAN_START) return AnswerStart(header, ca, output->sqlvar);
  if (operation != BACKUP_OP_SCAN_READ && operation != BACKUP_OP_SCAN_READ_RENAME) return;

  const size_t size = size_t{1} << header.page_bits;
  // The division leaves out a partial last page: 10000 bytes at 4096 make pages 0 and 1, and page
  // 2 is not found.
  if (page_no >= log.size() / size) {
    ca.sqlcode = SQLC_NOT_FOUND;
    return;
  }
  sql::Variable(*output->sqlvar).Assign(DT_LONGBINARY, log.substr(page_no * size, size));
}

}  // namespace
}  // namespace admintool::test

// Each call is shown as "B <operation> <file> <page>".
void db_backup(SQLCA* ca, int operation, a_sql_int32 file, a_sql_uint32 page, SQLDA* output) {
  using admintool::test::served_log;
  std::cout << "B " << operation << ' ' << file << ' ' << page << '\n';
  if (served_log.path.empty()) {
    // RTLD_NEXT passes over this definition, which would otherwise call itself.
    const auto real = reinterpret_cast<decltype(&db_backup)>(dlsym(RTLD_NEXT, "db_backup"));
    return real(ca, operation, file, page, output);
  }

  ca->sqlcode = SQLC_OK;
  if (!served_log.codes.empty()) {
    ca->sqlcode = served_log.codes.front();
    served_log.codes.pop_front();
    std::strcpy(ca->sqlerrmc, "refused");
  }
  if (ca->sqlcode == SQLC_OK) admintool::test::Answer(*ca, operation, page, output);
}
