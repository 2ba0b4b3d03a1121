#include "dsnadmin/command_line.h"

#include <algorithm>

#include "base/files/posix_io.h"
#include "base/paths/absolute.h"
#include "base/paths/path.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/connection_strings/parse_error.h"
#include "config/settings/scrambler.h"
#include "dsnadmin/commands.h"
#include "dsnadmin/console.h"
#include "dsnadmin/switches.h"
#include "dsnadmin/usage.h"
#include "locale/collation/collation.h"
#include "messages/config.h"
#include "messages/dsnadmin.h"

namespace admintool::dsnadmin {
namespace {

constexpr std::string_view kToolName = "DSNADMIN";

enum Action {
  kShowUsage,
  kIgnore,  // scripts may name system or user data sources; this platform has only one kind
  kSetBrief,
  kListAllParameters,
  kListParameters,
  kShowCommands,
  kMakeFileAbsolute,
  kSetConnectionString,
  kShowDriver,
  kDelete,
  kShowFilename,
  kGetAny,
  kGet,
  kList,
  kNoSearch,
  kUseOracle,
  kSetOutputFile,
  kScramblePassword,
  kNoBanner,
  kSetQuiet,
  kShowAllEntries,
  kSetVerbose,
  kWrite,
  kNoQuestions,
};

// The order matters: a switch with a value matches every argument that begins with it.
constexpr _ParameterTable_def PTable[] = {
    {"?", P_NULL, kShowUsage},
    {"b", P_NULL, kSetBrief},
    {"cla", P_NULL, kListAllParameters},
    {"cl", P_NULL, kListParameters},
    {"cm", P_NULL, kShowCommands},
    {"cw", P_NULL, kMakeFileAbsolute},
    {"c", P_STRING, kSetConnectionString},
    {"dr", P_NULL, kShowDriver},
    {"ds", P_STRING, kIgnore},
    {"du", P_STRING, kIgnore},
    {"d", P_STRING, kDelete},
    {"f", P_NULL, kShowFilename},
    {"gsa", P_STRING, kIgnore},
    {"gas", P_STRING, kIgnore},
    {"gua", P_STRING, kIgnore},
    {"gau", P_STRING, kIgnore},
    {"ga", P_STRING, kGetAny},
    {"gs", P_STRING, kIgnore},
    {"gu", P_STRING, kIgnore},
    {"g", P_STRING, kGet},
    {"hc", P_NULL, kShowCommands},
    {"lsu", P_NULL, kIgnore},
    {"lus", P_NULL, kIgnore},
    {"ls", P_NULL, kIgnore},
    {"lu", P_NULL, kIgnore},
    {"l", P_NULL, kList},
    {"ns", P_NULL, kNoSearch},
    {"or", P_NULL, kUseOracle},
    {"o", P_STRING, kSetOutputFile},
    {"pe", P_NULL, kScramblePassword},
    {"qh", P_NULL, kNoBanner},
    {"q", P_NULL, kSetQuiet},
    {"va", P_NULL, kShowAllEntries},
    {"v", P_NULL, kSetVerbose},
    {"ws", P_STRING, kIgnore},
    {"wu", P_STRING, kIgnore},
    {"w", P_STRING, kWrite},
    {"y", P_NULL, kNoQuestions},
};

// Each step returns false once it has told the user why there is nothing to run.
class Parser {
 public:
  std::optional<Request> Parse(std::span<const std::string> arguments) {
    if (!ReadSwitches(arguments) || !CheckCombination()) return std::nullopt;
    if (request_.operation == Operation::kWrite && !BuildSection()) return std::nullopt;

    const bool shows =
        request_.operation == Operation::kList || request_.operation == Operation::kGet;
    if (!shows) request_.GetCmd = false;
    if (request_.GetCmd) request_.Verbose = Verbosity::kBrief;
    return request_;
  }

 private:
  bool ReadSwitches(std::span<const std::string> arguments) {
    for (size_t index = 1; index < arguments.size(); ++index) {
      const SwitchMatch match = ProcessArgs(index, arguments, PTable);
      if (match.outcome == SwitchMatch::kStray) continue;
      if (match.outcome == SwitchMatch::kUnknown) return Reject(arguments[index]);
      if (match.outcome == SwitchMatch::kUsage) return Reject();
      if (!Apply(static_cast<Action>(match.code), match.value)) return false;
    }
    return true;
  }

  bool Apply(Action action, std::string_view value) {
    switch (action) {
      // clang-format off
      case kShowUsage:           return Reject();
      case kList:                return Choose(Operation::kList);
      case kGetAny:              request_.DSN_Type = DSN_ALL; [[fallthrough]];
      case kGet:                 return Choose(Operation::kGet, value);
      case kWrite:               return Choose(Operation::kWrite, value);
      case kDelete:              return Choose(Operation::kDelete, value);
      case kListParameters:      return Choose(Operation::kListParameters);
      case kListAllParameters:   return Choose(Operation::kListAllParameters);
      case kSetBrief:            request_.Verbose = Verbosity::kBrief; break;
      case kSetVerbose:          request_.Verbose = Verbosity::kParameters; break;
      case kShowAllEntries:      request_.Verbose = Verbosity::kAllEntries; break;
      case kShowCommands:        request_.GetCmd = request_.quietheader = true; break;
      case kShowDriver:          request_.IncludeDriver = true; break;
      case kShowFilename:        request_.DisplayFilename = true; break;
      case kNoSearch:            request_.SearchForFile = false; break;
      case kUseOracle:           request_.DSN_Type = DSN_ORACLE; break;
      case kSetOutputFile:       request_.output_file = value; break;
      case kScramblePassword:    request_.EncryptPassword = true; break;
      case kNoBanner:            request_.quietheader = true; break;
      case kNoQuestions:         request_.Ask_for_confirmation = false; break;
      case kMakeFileAbsolute:    make_file_absolute_ = true; break;
      case kSetConnectionString: connection_string_ = value; break;
      case kSetQuiet:            SetQuietMode(true); break;
      case kIgnore:              break;
        // clang-format on
    }
    return true;
  }

  bool Choose(Operation operation, std::string_view name = {}) {
    if (request_.operation != Operation::kNone) return Reject();
    request_.operation = operation;
    request_.DSN_Name = name;
    return true;
  }

  bool CheckCombination() {
    if (request_.operation == Operation::kNone && request_.DisplayFilename) {
      ShowBanner();
      Say(msg::kDsnFileName, FindDataSourceFile(request_.SearchForFile));
      return false;
    }
    if (request_.operation == Operation::kNone) return Reject();
    if (request_.operation == Operation::kWrite) return !connection_string_.empty() || Reject();
    return (connection_string_.empty() && !request_.EncryptPassword) || Reject();
  }

  bool BuildSection() {
    const bool oracle = request_.DSN_Type == DSN_ORACLE;
    a_string_parms values;
    const a_parse_ret result = oracle ? ParseOracleStringParms(connection_string_, values)
                                      : ParseODBCAndDBClientString(connection_string_, values);
    if (result != PARSE_OK) {
      SayText(GetParseErrorInfo(result, values, OSLangString));
      return false;
    }
    if (!oracle && !CompleteClientValues(values)) return Reject();

    request_.section.set_name(request_.DSN_Name);
    const KeywordTable table = oracle ? MapOracleOptionTable : MapDataSourceOptionTable;
    for (size_t slot = 0; slot < table.size(); ++slot) {
      if (!values.has(slot)) continue;
      // ODBC programs know these two by their short names only.
      const bool is_login =
          !oracle && (slot == client_key::kUserID || slot == client_key::kPassword);
      const a_key_value_map& row = table[slot];
      request_.section.set_value(is_login ? row.shortForm : row.fullName, values.get(slot));
    }
    return true;
  }

  bool CompleteClientValues(a_string_parms& values) const {
    if (values.has(client_key::kDataSourceName) || values.has(client_key::kFileDataSourceName)) {
      return false;
    }
    const std::string& file = values.get(client_key::kDatabaseFile);
    if (!make_file_absolute_ || file.empty() || file.starts_with('/')) return true;
    const std::optional<std::string> directory = WorkingDirectory();
    if (directory) values.set(client_key::kDatabaseFile, JoinPath(OSCollation, *directory, file));
    return directory.has_value();
  }

  bool Reject(std::string_view unknown_switch = {}) const {
    Usage(!request_.quietheader, unknown_switch);
    return false;
  }

  Request request_;
  std::string_view connection_string_;
  bool make_file_absolute_ = false;
};

bool AsksForHelp(std::string_view argument) {
  return (argument.starts_with("-h") && argument != "-hc") || argument.starts_with("-?") ||
         argument.starts_with('?');
}

}  // namespace

std::optional<Arguments> PreProcessParms(std::span<const std::string> arguments) {
  Arguments expanded;
  std::string name;
  if (FilenameExpandForTool(arguments, expanded, name, kToolName) != ExpandResult::kFailed) {
    return expanded;
  }
  // Only a regular file is read a second time: a pipe would wait for another writer.
  a_posix_statbuf status;
  const bool is_protected = _posix_stat(name, &status) == 0 && S_ISREG(status.pst_mode) &&
                            IsIniFileEncrypted(name) == INI_FILE_PROTECTED;
  MessageByID(get_callback_usage(),
              is_protected ? msg::kDsnProtectedArgumentFile : msg::kCannotExpandArguments, name);
  return std::nullopt;
}

std::optional<Request> ProcessParms(std::span<const std::string> arguments) {
  return Parser().Parse(arguments);
}

bool UsageRequested(std::span<const std::string> arguments) {
  return arguments.size() <= 1 || std::ranges::any_of(arguments.subspan(1), AsksForHelp);
}

}  // namespace admintool::dsnadmin
