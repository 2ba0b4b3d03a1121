#include "dsnadmin/display.h"

#include <algorithm>

#include "base/text/trim.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "dsnadmin/console.h"
#include "dsnadmin/odbc_inifile.h"
#include "messages/dsnadmin.h"

namespace admintool::dsnadmin {
namespace {

constexpr size_t kEntryNameWidth = 20;
constexpr size_t kFullNameWidth = 25;
constexpr size_t kShortNameWidth = 20;

std::string Padding(std::string_view text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ');
}

std::string LeftAligned(std::string_view text, size_t width) {
  return std::string(text) + Padding(text, width);
}

// The value of an entry, with any secret in it masked. The other table's secrets go by the same
// names, and a password that was commented out is still a password.
std::string Masked(std::string_view option, std::string_view value) {
  option = TrimLeft(option, ";# \t");
  for (size_t slot = 0; slot < client_key::kCount; ++slot) {
    if (MapDBClientOptionTable[slot].HasName(option)) return ValueForDisplay(slot, value);
  }
  return std::string(value);
}

std::string EntryLine(std::string_view label, std::string_view value) {
  return "\n\t" + Padding(label, kEntryNameWidth) + std::string(label) + " = " + std::string(value);
}

std::string AllEntries(const c_cfg_section& section) {
  std::string text;
  for (const auto& [option, value] : section.entries()) {
    text += EntryLine(option.substr(0, kEntryNameWidth), Masked(option, value));
  }
  return text;
}

// The entries that are parameters of the section's driver, in the order of its table.
std::string KnownParameters(const Request& request, const c_cfg_section& section) {
  const bool oracle = GetDSNType(section) == DSN_ORACLE;
  std::string text;
  for (const a_key_value_map& row : oracle ? MapOracleOptionTable : MapDataSourceOptionTable) {
    if (row.fullName == kDriverEntry && !request.IncludeDriver) continue;
    std::string value(section.get_value(row.fullName).value_or(""));
    if (value.empty()) value = section.get_value(row.shortForm).value_or("");
    if (value.empty()) continue;

    if (!request.GetCmd) value = Masked(row.fullName, value);
    if (request.Verbose == Verbosity::kParameters) {
      text += EntryLine(row.fullName, value);
    } else {
      BuildConnectStringAppend(text, row.PreferredName(), value);
    }
  }
  return text;
}

// A switch and its value, as a shell must be given them.
std::string ShellSwitch(std::string_view name, std::string_view value) {
  constexpr std::string_view kSpecialInQuotes = "\"$`\\";
  // On its own, a value that begins with "@" would be taken for an argument file.
  std::string text = ' ' + std::string(name) + (value.starts_with('@') ? "\"" : " \"");
  for (const char c : value) {
    if (kSpecialInQuotes.find(c) != std::string_view::npos) text += '\\';
    text += c;
  }
  return text + '"';
}

std::string CommandForm(const Request& request, std::string_view name,
                        const std::optional<c_cfg_section>& section) {
  const bool oracle = section && GetDSNType(*section) == DSN_ORACLE;
  const std::string command = std::string(kProgramName) + (oracle ? " -or -y" : " -y");
  if (!section) return command + ShellSwitch("-d", name);
  const std::string values = KnownParameters(request, *section);
  // An empty argument would be refused, so ";" stands for no parameters.
  return command + ShellSwitch("-w", name) + ShellSwitch("-c", values.empty() ? ";" : values);
}

std::string NormalForm(const Request& request, std::string_view name,
                       const std::optional<c_cfg_section>& section) {
  const std::string heading = std::string(name) + ":\t";
  if (!section) return heading + '?';
  if (request.Verbose == Verbosity::kAllEntries) return heading + AllEntries(*section);
  return heading + KnownParameters(request, *section);
}

void DisplayOption(const Request& request, size_t index) {
  const bool oracle = request.DSN_Type == DSN_ORACLE;
  const std::optional<KeywordInfo> row =
      oracle ? ConnOpt_OracleOption_Strs(index) : ConnOpt_DBClientOption_Strs(index);
  if (!row || (!row->documented && request.operation != Operation::kListAllParameters)) return;

  std::string_view short_name = row->shortForm;
  std::span<const std::string_view> others = row->alternates;
  if (short_name.empty() && !others.empty()) {
    short_name = others.front();
    others = others.subspan(1);
  }
  if (!oracle && index == client_key::kServerName) others = {};  // accepted, but not advertised

  std::string line = row->documented ? "\t " : "\t*";
  line +=
      LeftAligned(row->fullName, kFullNameWidth) + ' ' + LeftAligned(short_name, kShortNameWidth);
  for (size_t i = 0; i < others.size(); ++i) line.append(i == 0 ? " " : ", ").append(others[i]);
  SayText(line);
}

void DisplayOptions(const Request& request, size_t first, size_t end) {
  for (size_t index = first; index < end; ++index) DisplayOption(request, index);
}

}  // namespace

void ListSection(const Request& request, std::string_view name,
                 const std::optional<c_cfg_section>& section) {
  SayText(request.GetCmd ? CommandForm(request, name, section)
                         : NormalForm(request, name, section));
}

void ListParameters(const Request& request) {
  const bool all = request.operation == Operation::kListAllParameters;
  if (request.DSN_Type == DSN_ORACLE) {
    Say(all ? msg::kDsnAllOracleParametersTitle : msg::kDsnOracleParametersTitle);
    Say(msg::kDsnParameterColumns);
    DisplayOptions(request, oracle_key::kDataSourceName + 1, oracle_key::kCount);
    return;
  }
  Say(all ? msg::kDsnAllParametersTitle : msg::kDsnParametersTitle);
  Say(msg::kDsnParameterColumns);
  DisplayOptions(request, 0, client_key::kCount);
  Say(msg::kDsnOdbcParametersTitle);
  DisplayOptions(request, client_key::kCount, MapDataSourceOptionTable.size());
}

}  // namespace admintool::dsnadmin
