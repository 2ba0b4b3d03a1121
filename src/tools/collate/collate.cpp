// DBCollate.
#include <admintool/collate.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "base/files/file_utils.h"
#include "base/files/unique_fd.h"
#include "locale/charset/info/collation_info.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/cant_open.h"
#include "messages/collate.h"
#include "report/exported.h"
#include "sql/client/connection.h"
#include "sql/database_collation.h"
#include "tools/collate/definition.h"

namespace admintool {
namespace {

constexpr mode_t kFileMode = 0666;

void TakeBuiltInNames(const CollationInfo& collation, a_collation_mapping& names) {
  names._so_case = TextOrEmpty(collation.so_case());
  names._so_caseless = TextOrEmpty(collation.so_caseless());
  if (const CharsetInfo* charset = collation.required_charset()) {
    names._charset_label = TextOrEmpty(charset->orv_label());
    names._jdk_label = TextOrEmpty(charset->java_label());
  }
}

// The server's error is the outcome in the connection's area.
sql::Status ReadCollation(sql::Connection& db, a_collation_mapping& names,
                          std::vector<uint8_t>& order) {
  sql::Cursor collations =
      db.Query("SELECT collation_label, collation_name, collation_order\n FROM SYS.SYSCOLLATION");
  if (!collations.Next(names._orv_label, names._name, order)) return collations.status();

  if (const CollationInfo* built_in = UTLocale::GetCollationInfoFromLabel(names._orv_label)) {
    TakeBuiltInNames(*built_in, names);
    return {};
  }
  const sql::Status mapped =
      db.Select({names._charset_label, names._so_case, names._so_caseless, names._jdk_label},
                "SELECT cs_label, so_case_label, so_caseless_label, jdk_label\n"
                " FROM SYS.SYSCOLLATIONMAPPINGS\n WHERE collation_label = :clabel",
                names._orv_label);
  return mapped.failed() ? mapped : sql::Status();
}

bool WriteFile(const char* filename, std::string_view text, MSG_CALLBACK errorrtn) {
  UniqueFd file(_posix_open(filename, O_WRONLY | O_CREAT | O_TRUNC, kFileMode));
  if (!file) {
    CantOpen(filename, FileRole::kCollation, errorrtn);
    return false;
  }
  if (file.WriteAll(text) && file.Close()) return true;
  MessageByID(errorrtn, msg::kCannotWriteNamedFile, filename, OSLangString.Strerror(errno));
  return false;
}

bool GetDBCollation(const a_db_collation& cinfo, SQLCA& sqlca) {
  sql::Connection db(sqlca);
  a_collation_mapping names;
  std::vector<uint8_t> stored;
  const sql::Status read = ReadCollation(db, names, stored);
  if (read.failed()) SQLErrorMessage(&sqlca, cinfo.errorrtn);
  if (read.not_found()) MessageByID(cinfo.errorrtn, msg::kCollationMissing);
  if (!read.has_row()) return false;

  if (!cinfo.quiet)
    MessageByID(cinfo.msgrtn, msg::kCollationWriting, names._orv_label, names._name);
  const std::optional<a_packed_collation_order> order = CompleteStoredOrder(stored);
  if (!order) {
    MessageByID(cinfo.errorrtn, msg::kCollationBadLength, stored.size());
    return false;
  }
  const DefinitionStyle style{cinfo.include_empty != 0, cinfo.hex_for_extended != 0};
  return WriteFile(TextOrEmpty(cinfo.filename), CollationDefinition(names, *order, style),
                   cinfo.errorrtn);
}

int Collate(const a_db_collation& cinfo) {
  if (!cinfo.replace && PathExists(TextOrEmpty(cinfo.filename)) &&
      MessageByID(cinfo.confirmrtn, msg::kAskReplaceFile, cinfo.filename) == 0) {
    return ADMINTOOL_FAILED;
  }
  SQLCA sqlca;
  a_start_db start{};
  start.version = ADMINTOOL_VERSION;
  const std::unique_ptr<a_start_db, decltype(&StopDatabase)> stopper(&start, StopDatabase);
  const short started = StartDatabaseWithCA(&start, &sqlca, cinfo.connectparms, cinfo.errorrtn);
  if (started != ADMINTOOL_OK) return started;
  return GetDBCollation(cinfo, sqlca) ? ADMINTOOL_OK : ADMINTOOL_FAILED;
}

}  // namespace
}  // namespace admintool

short DBCollate(const a_db_collation* cinfo) {
  return admintool::RunExported(cinfo, admintool::Collate);
}
