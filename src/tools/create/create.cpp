// DBCreate and DBUpgrade: each has a server run one statement.
#include <admintool/create.h>

#include <bit>

#include "base/files/file_utils.h"
#include "base/text/wipe.h"
#include "messages/create.h"
#include "report/exported.h"
#include "storage/file/file_names.h"
#include "storage/file/file_ops.h"
#include "tools/create/statements.h"
#include "tools/engine.h"

namespace admintool {
namespace {

constexpr uint16_t kMinPageSize = 2048;

bool NamesAreFree(const a_create_db& cdb) {
  const auto is_free = [&](const std::string& path, uint32_t message, const char* shown) {
    if (!PathExists(path)) return true;
    MessageByID(cdb.errorrtn, message, shown);
    return false;
  };
  const char* dbname = TextOrEmpty(cdb.dbname);
  if (!is_free(dbname, msg::kDatabaseExists, dbname)) return false;
  return *cdb.logname == '\0' ||
         (is_free(MakeDBFullPath(cdb.logname, dbname), msg::kLogNameInUse, cdb.logname) &&
          is_free(MakeDBFullPath(TextOrEmpty(cdb.mirrorname), dbname), msg::kMirrorNameInUse,
                  cdb.mirrorname));
}

bool RunOnUtilityServer(const a_create_db& cdb, const std::string& statement) {
  an_engine engine(cdb.errorrtn, cdb.verbose != 0 ? cdb.msgrtn : nullptr);
  std::string parameters = an_engine::GenerateConnectString("create", cdb.startline, cdb.page_size);
  const ScopedWipe wipe(parameters);
  parameters += ";LINKS=SharedMemory;IGNORESQLCONNECT=YES";
  return engine.Connect(parameters) && engine.SendStmt(statement, /*display_error=*/true);
}

ToolResult Create(a_create_db& cdb) {
  cdb.logname = TextOrEmpty(cdb.logname);
  if (DBIsActive(TextOrEmpty(cdb.dbname), cdb.errorrtn)) return ToolResult::kFailed;
  if (!NamesAreFree(cdb)) return ToolResult::kFileError;
  if (cdb.page_size < kMinPageSize || !std::has_single_bit(cdb.page_size)) {
    MessageByID(cdb.errorrtn, msg::kCreateBadPageSize, cdb.dbname);
    return ToolResult::kFailed;
  }
  std::optional<std::string> statement = CreateDatabaseStatement(cdb);
  if (!statement) return ToolResult::kFailed;

  const ScopedWipe wipe(*statement);
  if (!RunOnUtilityServer(cdb, *statement)) {
    MessageByID(cdb.errorrtn, msg::kDatabaseNotCreated, cdb.dbname);
    return ToolResult::kFailed;
  }
  MessageByID(cdb.msgrtn, msg::kDatabaseCreated, cdb.dbname);
  return ToolResult::kOk;
}

ToolResult Upgrade(const an_upgrade_db& uinfo) {
  const MSG_CALLBACK msgrtn = uinfo.quiet ? nullptr : uinfo.msgrtn;
  an_engine engine(uinfo.errorrtn, msgrtn);
  if (!engine.Connect(TextOrEmpty(uinfo.connectparms))) return ToolResult::kNoConnection;
  const bool upgraded = engine.SendStmt(UpgradeStatement(uinfo), /*display_error=*/true);
  MessageByID(msgrtn, upgraded ? msg::kDatabaseUpgraded : msg::kDatabaseNotUpgraded);
  return upgraded ? ToolResult::kOk : ToolResult::kFailed;
}

}  // namespace
}  // namespace admintool

short DBCreate(a_create_db* cdb) { return admintool::RunExported(cdb, admintool::Create); }

short DBUpgrade(const an_upgrade_db* uinfo) {
  return admintool::RunExported(uinfo, admintool::Upgrade);
}
