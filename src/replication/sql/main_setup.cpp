#include "replication/sql/main_setup.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "base/text/char_stepper.h"
#include "base/text/trim.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "sql/database_collation.h"

namespace admintool {
namespace {

// A capability byte, counted back from the end, whose bit says that the catalog names the
// publisher by the option DB_PUBLISHER.
constexpr size_t kCatalogCapabilityFromEnd = 11;
constexpr uint8_t kNewCatalogBit = 4;
constexpr size_t kMaxAppInfo = 255;
constexpr uint32_t kRegisterStatus = 2;
constexpr uint32_t kNoInstanceRuns = 1;  // in the status's allOff

struct YesNoOption {
  const char* name;
  bool a_sql_info::*flag;
  bool default_value;
};

// Save_remote_passwords comes after a check of its own.
constexpr std::array kYesNoOptions = {
    YesNoOption{"Verify_all_columns", &a_sql_info::all_columns, false},
    YesNoOption{"Send_5002", &a_sql_info::send_5002, false},
    YesNoOption{"Bouncing_deletes", &a_sql_info::bouncing_deletes, true},
    YesNoOption{"Bouncing_updates", &a_sql_info::bouncing_updates, false},
    YesNoOption{"Qualify_owners", &a_sql_info::qualify_owners, true},
    YesNoOption{"Quote_all_identifiers", &a_sql_info::quote_identifiers, false},
    YesNoOption{"Subscribe_by_remote", &a_sql_info::subscribe_by_remote, false},
    YesNoOption{"External_remote_options", &a_sql_info::external_remote_options, true},
};
constexpr YesNoOption kSavePasswords{"Save_remote_passwords", &a_sql_info::save_remote_passwords,
                                     true};

struct TextOption {
  const char* name;
  std::optional<std::string> a_sql_info::*text;
};

constexpr std::array kFormatOptions = {
    TextOption{"CO_time_format", &a_sql_info::time_format},
    TextOption{"CO_date_format", &a_sql_info::date_format},
    TextOption{"CO_timestamp_format", &a_sql_info::timestamp_format},
    TextOption{"CO_timestamp_with_time_zone_format", &a_sql_info::timestamp_zone_format},
};

std::string WithoutTrailingBlanks(std::string_view text) {
  return std::string(TrimRight(text, " "));
}

// Hexadecimal digit pairs as bytes, up to the first other character; an odd count of digits makes
// the first one a byte alone.
std::vector<uint8_t> HexBytes(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && HexDigitValue(text[digits]) >= 0) ++digits;
  std::vector<uint8_t> bytes;
  size_t at = 0;
  if (digits % 2 != 0) bytes.push_back(static_cast<uint8_t>(HexDigitValue(text[at++])));
  for (; at < digits; at += 2) {
    bytes.push_back(
        static_cast<uint8_t>(HexDigitValue(text[at]) * 16 + HexDigitValue(text[at + 1])));
  }
  return bytes;
}

// True for a number that the option Compression may hold as it is.
bool IsCompressionNumber(std::string_view value) {
  return (!value.empty() && IsAsciiDigit(value.front())) || value == "-1";
}

// The steps of the set-up. Until the capabilities, a failing statement goes through the error
// rule; from them on it is reported as it is and ends the set-up, except that a failed remote
// statement skips the rest of the reading.
class MainSetup {
 public:
  MainSetup(a_sql_connect& conn, const a_remote_sql* record)
      : conn_(conn), info_(*conn.sqlinfo), record_(record) {}

  bool Run() {
    if (!CreateVariables() || !SetOptions()) return false;
    const bool read = ReadOptions() && CheckHttpUse() && ReadConsolidatedUser() &&
                      ReadCaseSensitivity() && LoadCollation() && ReadMirrorDirectory() &&
                      ReadDatabaseName();
    if (!read && !skipped_) return false;
    info_.version_with_syssync = true;
    return RegisterApplication(conn_, record_->send != 0, record_->receive != 0);
  }

  bool ReadOptions() {
    return ReadCapabilities() && ReadCompression() && ReadYesNoOptions() && ReadErrorProcedures() &&
           ReadFormats();
  }

 private:
  bool Through(const sql::Status& status) {
    return sqlcode_okay_call(conn_, status) == SQL_SUCCESS;
  }

  // For the steps from the capabilities on.
  bool Ok(const sql::Status& status) {
    if (!status.failed()) return true;
    if (status.code() == SQLC_REMOTE_STATEMENT_FAILED) {
      skipped_ = true;
    } else {
      MessageByID(info_.error_rtn, msg::kReplSqlFailed, status.code(), status.message());
    }
    return false;
  }

  // Null when the database has no such option.
  bool ReadOption(ZString name, std::optional<std::string>& value) {
    value.reset();
    const sql::Status status = conn_.db.GetOption(nullptr, name, value);
    if (status.not_found()) value.reset();
    if (value) *value = WithoutTrailingBlanks(*value);
    return Ok(status);
  }

  bool CreateVariables() {
    return Through(conn_.db.Execute("CREATE VARIABLE ResendRequestedTime TIMESTAMP")) &&
           Through(conn_.db.Execute("CREATE VARIABLE CurrentTime TIMESTAMP"));
  }

  // The main connection commits at once, since it holds the agent's state.
  bool SetOptions() {
    std::optional<std::string> delayed;
    const sql::Status status = conn_.db.GetOption(nullptr, "Delayed_commits", delayed);
    if (!Through(status)) return false;
    if (status.has_row() && delayed && !EqualsIgnoreCase(TrimRight(*delayed, " "), "OFF")) {
      if (!Through(conn_.db.SetTemporaryOption("delayed_commits", "off"))) return false;
    }
    return Through(conn_.db.SetTemporaryOption("quoted_identifier", "on"));
  }

  bool ReadCapabilities() {
    std::optional<std::string> capabilities;
    if (!Ok(conn_.db.Select({capabilities}, "SELECT db_property( 'Capabilities' ) "))) return false;
    info_.db_version =
        capabilities && IsNewCatalog(*capabilities) ? DBV_NEW_CATALOG : DBV_OLD_CATALOG;
    return true;
  }

  bool ReadCompression() {
    std::optional<std::string> value;
    if (!ReadOption("Compression", value)) return false;
    info_.compression = -1;
    if (!value) return true;
    if (IsCompressionNumber(*value)) {
      info_.compression = static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
      return true;
    }
    std::string user;
    if (!Ok(conn_.db.Select({user}, "SELECT CURRENT USER "))) return false;
    MessageByID(info_.error_rtn, msg::kReplBadOption, user, "Compression", *value, -1);
    return true;
  }

  bool ReadYesNo(const YesNoOption& option) {
    std::optional<std::string> value;
    if (!ReadOption(option.name, value)) return false;
    info_.*option.flag = value ? EqualsIgnoreCase(*value, "ON") : option.default_value;
    return true;
  }

  bool ReadYesNoOptions() {
    for (const YesNoOption& option : kYesNoOptions) {
      if (!ReadYesNo(option)) return false;
    }
    // Without a table for remote options, the environment is the only store there is.
    if (!info_.external_remote_options) {
      std::optional<uint32_t> table;
      if (!Ok(conn_.db.Select({table},
                              "SELECT min( table_id )\n FROM SYS.SYSTABLE\n WHERE table_name = "
                              "'SYSREMOTEOPTION'"))) {
        return false;
      }
      if (!table) info_.external_remote_options = true;
    }
    return ReadYesNo(kSavePasswords);
  }

  bool ReadErrorProcedures() {
    const auto read = [&](ZString name, std::optional<std::string>& call) {
      std::optional<std::string> value;
      if (!ReadOption(name, value)) return false;
      call.reset();
      if (value && !value->empty()) call = "CALL " + *value + " ( ? )";
      return true;
    };
    return read("Replication_error", info_.rep_error_call_str) &&
           read("Replication_error_piece", info_.rep_error_piece_call_str);
  }

  bool ReadFormats() {
    for (const TextOption& option : kFormatOptions) {
      std::optional<std::string> value;
      if (!ReadOption(option.name, value)) return false;
      info_.*option.text = value && !value->empty() ? value : std::nullopt;
    }
    return true;
  }

  // An HTTP link goes through the consolidated database's server; a database with remote users of
  // its own cannot be reached that way.
  bool CheckHttpUse() {
    std::optional<int32_t> found;
    if (!Ok(conn_.db.Select(
            {found},
            "select 1 where exists (select * from SYS.SYSREMOTEUSER where consolidate <> 'Y') and "
            "exists (select * from SYS.SYSREMOTEUSER u, SYS.SYSREMOTETYPE t where "
            "UCASE(t.type_name) = 'HTTP' and u.type_id = t.type_id )"))) {
      return false;
    }
    if (found == 1) {
      MessageByID(info_.error_rtn, msg::kReplHttpNeedsConsolidated);
      return false;
    }
    return true;
  }

  bool ReadConsolidatedUser() {
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> address;
    if (!Ok(conn_.db.Select({name, type, address},
                            "select user_name, type_name, address from SYS.SYSREMOTEUSER ru,  "
                            "SYS.SYSREMOTETYPE rt,  SYS.SYSUSERPERM up where ru.consolidate = "
                            "'Y' AND rt.type_id = ru.type_id AND ru.user_id = up.user_id "))) {
      return false;
    }
    info_.consolidate_id.clear();
    info_.consolidate_type.clear();
    info_.consolidate_addr.reset();
    if (name) {
      info_.consolidate_id = WithoutTrailingBlanks(*name);
      info_.consolidate_type = WithoutTrailingBlanks(type.value_or(""));
      info_.consolidate_addr = WithoutTrailingBlanks(address.value_or(""));
    }
    return true;
  }

  bool ReadCaseSensitivity() {
    std::optional<std::string> sensitive;
    if (!Ok(conn_.db.Select({sensitive},
                            "select if upper( db_property('CaseSensitive') ) = 'OFF' "
                            "then 'N' else 'Y' endif"))) {
      return false;
    }
    info_.case_sensitive = sensitive == "Y";
    return true;
  }

  bool LoadCollation() {
    info_.coll_order = ut_load_collation(&Locale, conn_.db.ca());
    if (!info_.coll_order) {
      info_.coll_order = std::make_unique<UTCollation>();
      info_.coll_order->set_c_collation(info_.case_sensitive ? CASE_SENSITIVE : CASE_INSENSITIVE);
    }
    return true;
  }

  // Read whole: the old logs of the directory that it names may be deleted.
  bool ReadMirrorDirectory() {
    std::optional<std::string> mirror;
    if (!Ok(conn_.db.Select({mirror}, "SELECT db_property( 'LogMirrorName' )\n "))) return false;
    info_.mirror_path_name.reset();
    if (mirror) info_.mirror_path_name = RemoveFilename(OsCharStepper(), TrimRight(*mirror, " "));
    return true;
  }

  bool ReadDatabaseName() {
    std::optional<std::string> name;
    if (!Ok(conn_.db.Select({name}, "select db_name()"))) return false;
    info_.db_name.reset();
    if (name && !TrimRight(*name, " ").empty()) info_.db_name = WithoutTrailingBlanks(*name);
    return true;
  }

  a_sql_connect& conn_;
  a_sql_info& info_;
  const a_remote_sql* record_;  // for the registration
  bool skipped_ = false;
};

// Registration and the status calls, which the server answers for all agents of the database.
class Registration {
 public:
  explicit Registration(a_sql_connect& conn) : conn_(conn) {}
  ~Registration() {
    (void)sqlcode_okay_call(conn_, conn_.db.Execute("CALL dbo.qd_app_registration_unlock()"));
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  bool Register(std::string_view app) {
    std::string app_info = "uid=" + conn_.sqlinfo->uid + ";";
    if (app_info.size() > kMaxAppInfo) app_info.resize(kMaxAppInfo);
    uint32_t cookie = 0;
    const sql::Status status =
        conn_.db.Select({cookie}, "CALL dbo.qd_app_register( ?, ?, ?, ?, 'N', 'Y', 'MAIN' )", app,
                        app_info, kRegisterStatus);
    return sqlcode_okay_call(conn_, status) == SQL_SUCCESS;
  }

  // Whether no instance of `app` runs.
  bool NoneRuns(std::string_view app) {
    uint32_t all_on = 0;
    uint32_t all_off = 0;
    const sql::Status status =
        conn_.db.Select({all_on, all_off}, "CALL dbo.qd_app_get_status( ?, ?, ? )", app);
    if (sqlcode_okay_call(conn_, status) != SQL_SUCCESS) return false;
    return (all_off & kNoInstanceRuns) != 0;
  }

 private:
  a_sql_connect& conn_;
};

}  // namespace

bool ConnectMain(a_sql_connect& conn, const a_remote_sql& record) {
  return MainSetup(conn, &record).Run();
}

bool ReadDatabaseOptions(a_sql_connect& conn) { return MainSetup(conn, nullptr).ReadOptions(); }

bool IsNewCatalog(std::string_view capabilities) {
  const std::vector<uint8_t> bytes = HexBytes(TrimRight(capabilities, " "));
  return bytes.size() >= kCatalogCapabilityFromEnd &&
         (bytes[bytes.size() - kCatalogCapabilityFromEnd] & kNewCatalogBit) != 0;
}

// An agent that sends and receives excludes every other; one that only sends excludes another that
// only sends, and the same for receiving.
bool RegisterApplication(a_sql_connect& conn, bool send, bool receive) {
  Registration registration(conn);
  if (send && receive) {
    return registration.Register(kAppBoth) && registration.NoneRuns(kAppSend) &&
           registration.NoneRuns(kAppReceive);
  }
  return registration.Register(send ? kAppSend : kAppReceive) && registration.NoneRuns(kAppBoth);
}

}  // namespace admintool
