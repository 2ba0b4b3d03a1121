#include <unistd.h>

#include "base/paths/absolute.h"
#include "base/text/wipe.h"
#include "config/data_sources/client_parms.h"
#include "config/settings/scrambler.h"
#include "dbclient/launcher.h"
#include "dbclient/locator.h"
#include "locale/charset/ut_locale.h"

namespace dbclient {
namespace {

namespace key = admintool::client_key;

constexpr auto kBadConnectionString = static_cast<Code>(SQLC_BAD_CONNECTION_STRING);

// The offending text is shown only where it is a key: elsewhere it may be part of a password.
Status ParseError(admintool::a_parse_ret result, const admintool::a_string_parms& parms) {
  switch (result) {
    case admintool::PARSE_NO_MEM:
      return OutOfMemory();
    case admintool::PARSE_BAD_KEYWORD:
      return Fail(kBadConnectionString, "The connection string has the unknown key '",
                  parms.error_text(), "'.");
    case admintool::PARSE_NO_INI_FILE:
    case admintool::PARSE_FILE_ERROR:
    case admintool::PARSE_INVALID_DSN:
      return Fail(kBadConnectionString, "The data source '", parms.get(key::kDataSourceName),
                  parms.get(key::kFileDataSourceName), "' cannot be found.");
    default:
      return Fail(kBadConnectionString, "The connection string is malformed.");
  }
}

// One file has one name for all clients, whatever directory they are in.
std::string CanonicalDatabaseFile(const std::string& name) {
  if (name.empty()) return name;
  if (auto path = admintool::CanonicalizePath(name)) return *path;
  if (auto path = admintool::CanonicalizePath(name + ".db")) return *path;
  return admintool::SanitizePath(name).value_or(name);
}

}  // namespace

ConnectParameters::~ConnectParameters() {
  for (std::string* secret :
       {&hello.password, &hello.new_password, &hello.database_key, &start_line}) {
    admintool::Wipe(*secret);
  }
}

Result<ConnectParameters> ParseParameters(std::string_view text) {
  admintool::a_string_parms parms;
  const admintool::a_parse_ret result = admintool::ParseDBClientStringParms(text, parms);
  if (result != admintool::PARSE_OK) return ParseError(result, parms);
  if (parms.has(key::kHost)) {
    return Fail(Code::kServerNotFound, "Only servers on this computer can be reached.");
  }

  ConnectParameters parameters;
  parameters.start_line = parms.get(key::kStartLine);
  parameters.read_ahead = parms.get(key::kDisableMultiRowFetch) != "YES";

  dbwire::Hello& hello = parameters.hello;
  hello.server_name = parms.has(key::kServerName) ? parms.get(key::kServerName)
                                                  : ServerNameIn(parameters.start_line);
  hello.database_name = parms.get(key::kDatabaseName);
  hello.database_file = CanonicalDatabaseFile(parms.get(key::kDatabaseFile));
  hello.database_switches = parms.get(key::kDatabaseSwitches);
  hello.database_key = parms.get(key::kDatabaseKey);
  hello.user = parms.get(key::kUserID);
  hello.password = parms.get(key::kPassword);
  hello.new_password = parms.get(key::kNewPassword);
  if (!parms.has(key::kPassword) && parms.has(key::kEncryptedPassword)) {
    auto password = admintool::DecryptENP(parms.get(key::kEncryptedPassword));
    if (!password) return Fail(kBadConnectionString, "The encrypted password is malformed.");
    hello.password = std::move(*password);
  }
  hello.connection_name = parms.get(key::kConnectionName);
  hello.application = parms.get(key::kAppInfo);
  hello.os_charset = admintool::UTLocale::FindOSCharset()->orv_label();
  hello.charset = parms.has(key::kCharset) ? parms.get(key::kCharset) : hello.os_charset;
  hello.working_directory = admintool::WorkingDirectory().value_or("");
  hello.thread = gettid();
  hello.auto_start = parms.get(key::kAutoStart) != "NO";
  hello.auto_stop = parms.get(key::kAutoStop) != "NO";
  hello.unconditional = parms.get(key::kUnconditional) == "YES";
  return parameters;
}

}  // namespace dbclient
