// DBValidate: has the server check itself, and counts the statements that fail.
#include <admintool/validate.h>

#include "base/os/connect_error.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"
#include "config/connection_strings/connect_string.h"
#include "config/data_sources/client_parms.h"
#include "messages/validate.h"
#include "report/exported.h"
#include "sql/option_values.h"
#include "sql/quoting.h"
#include "tools/engine.h"

namespace admintool {
namespace {

constexpr uint32_t kLastVersionWithoutExpressCheck = 9;

// Names must reach the server exactly as it gave them, and a database that is started only to be
// checked should not be changed by that.
std::string ValidationParameters(const char* connectparms) {
  a_string_parms parameters;
  if (ParseDBClientStringParms(connectparms, parameters) != PARSE_OK) {
    return connectparms;  // connecting will say what is wrong with it
  }
  parameters.set(client_key::kCharset, "NONE");
  if (!parameters.has(client_key::kDatabaseSwitches)) {
    parameters.set(client_key::kDatabaseSwitches, "-r");
  }
  return BuildConnectString(parameters);
}

// A name of the caller's. One with quotes or without a dot is taken to be SQL already.
std::string ListedName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || name.find('"') != std::string_view::npos) {
    return std::string(name);
  }
  const std::string_view rest = name.substr(dot + 1);
  const size_t second = rest.find('.');
  std::string quoted = QuoteIdentifier(name.substr(0, dot), rest.substr(0, second));
  if (second != std::string_view::npos) quoted += '.' + QuoteIdentifier(rest.substr(second + 1));
  return quoted;
}

class a_validate_info {
 public:
  explicit a_validate_info(const a_validate_db& vinfo)
      : vinfo_(vinfo),
        msgrtn_(vinfo.quiet ? nullptr : vinfo.msgrtn),
        eng_(vinfo.errorrtn, vinfo.msgrtn) {}

  int Run() {
    std::string parameters = ValidationParameters(TextOrEmpty(vinfo_.connectparms));
    const ScopedWipe wipe(parameters);
    if (!eng_.Connect(parameters)) return MapConnectError(eng_.GetSQLCode());

    if (!vinfo_.quiet && !IsDBPropertyOn("ReadOnly")) {
      MessageByID(msgrtn_, msg::kValidateNotReadOnly);
    }
    Count(db().SetTemporaryOption("quoted_identifier", "ON"));
    is_vq_ = IsDBPropertyOn("VQStore");
    express_ = CanUseExpressCheck() && vinfo_.type == VALIDATE_EXPRESS;

    ValidateAll();
    if (!vinfo_.quiet) Message(vinfo_.statusrtn, nullptr);
    Count(db().Rollback());
    return Summarize() ? ADMINTOOL_OK : ADMINTOOL_PROBLEMS_FOUND;
  }

 private:
  sql::Connection& db() { return eng_.connection(); }

  // Counts and reports a failure, which must be the connection's latest outcome.
  bool Count(const sql::Status& status) {
    if (!status.failed()) return true;
    ++errcount_;
    if (status.code() == SQLC_REMOTE_TABLE_ERROR) {
      ++remote_errcount_;
    } else {
      eng_.GetError();
    }
    return false;
  }

  bool IsDBPropertyOn(std::string_view prop_name) {
    int16_t on = 0;
    Count(db().Select({on}, "SELECT if upper(db_property(:prop)) = 'ON' then 1 else 0 endif\n ",
                      prop_name));
    return on != 0;
  }

  bool CanUseExpressCheck() {
    uint32_t version = 0;
    const char* query = is_vq_
                            ? "select cast( cast( substring( @@version, 11, 3 ) as float ) as int )"
                            : "select cast( cast( substring( @@version, 1, 3 ) as float ) as int )";
    if (!eng_.FetchUint32(query, version, /*display_error=*/false)) Count(db().status());
    return version > kLastVersionWithoutExpressCheck || IsDBPropertyOn("SeparateForeignKeys");
  }

  void ExecuteValidate(const std::string& cmd) {
    MessageByID(msgrtn_, msg::kValidateStatement, cmd);
    if (Count(db().Execute(cmd)) && !is_vq_) Count(db().Commit());
  }

  void ValidateTable(const std::string& name) {
    ExecuteValidate((vinfo_.index ? "VALIDATE INDEX " : "VALIDATE TABLE ") + name +
                    (express_ ? " WITH EXPRESS CHECK" : ""));
  }

  void ValidateCatalogTables() {
    sql::Cursor tables =
        db().Open({.name = "C1"},
                  "SELECT table_name, user_name FROM SYS.SYSUSERPERMS KEY JOIN SYS.SYSTABLE"
                  " WHERE table_type in ('BASE', 'MAT VIEW') AND server_type = 'QD'"
                  " ORDER BY user_name, table_name ");
    for (std::string table, owner; tables.Next(table, owner);) {
      ValidateTable(QuoteIdentifier(TrimRight(owner, " "), TrimRight(table, " ")));
    }
    Count(tables.status());
    Count(tables.Close());
  }

  void ValidateAll() {
    const char type = vinfo_.type;
    if (type == VALIDATE_CHECKSUM) return ExecuteValidate("VALIDATE CHECKSUM");
    if (type == VALIDATE_DATABASE || type == VALIDATE_COMPLETE) {
      ExecuteValidate("VALIDATE DATABASE");
    }
    if (type == VALIDATE_DATABASE) return;
    if (vinfo_.tables == nullptr) return ValidateCatalogTables();
    for (const std::string& name : NamesIn(vinfo_.tables)) ValidateTable(ListedName(name));
  }

  // A remote table is a problem only to a caller who has asked for it by name.
  bool Summarize() {
    if (vinfo_.tables == nullptr) {
      errcount_ -= remote_errcount_;
    } else if (remote_errcount_ != 0) {
      MessageByID(msgrtn_, msg::kValidateRemoteTables, remote_errcount_);
    }
    const uint32_t if_any = errcount_ == 1 ? msg::kValidateOneError : msg::kValidateErrors;
    MessageByID(msgrtn_, errcount_ == 0 ? msg::kValidateNoErrors : if_any, errcount_);
    return errcount_ == 0;
  }

  const a_validate_db& vinfo_;
  MSG_CALLBACK msgrtn_;  // null when quiet
  an_engine eng_;
  uint32_t errcount_ = 0;
  uint32_t remote_errcount_ = 0;
  bool is_vq_ = false;
  bool express_ = false;
};

}  // namespace
}  // namespace admintool

short DBValidate(const a_validate_db* vinfo) {
  return admintool::RunExported(
      vinfo, [](const a_validate_db& record) { return admintool::a_validate_info(record).Run(); });
}
