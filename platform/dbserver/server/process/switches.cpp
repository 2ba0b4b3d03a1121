#include "dbserver/server/process/switches.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "base/text/ascii.h"
#include "config/arguments/make_argv.h"

namespace dbserver {
namespace {

using admintool::EqualsIgnoreCase;

constexpr std::string_view kOlderProgram = "vqunlspt";

// These tune what this server does not have: caches, timers, links, a console, a column store.
constexpr auto kIgnoredWithValue = std::to_array<std::string_view>(
    {"-c", "-ch", "-cl", "-gc", "-gl", "-gn", "-gp", "-o", "-sb", "-ti", "-tl", "-x", "-vqgovern",
     "-vqmc", "-vqmpx_ov", "-vqmpx_sn", "-vqnotemp", "-vqtc"});
constexpr auto kIgnored =
    std::to_array<std::string_view>({"-hi", "-hV", "-q", "-qi", "-qs", "-qw"});

class Words {
 public:
  explicit Words(std::span<char*> words) : words_(words) {}

  bool AtEnd() const { return at_ == words_.size(); }
  bool SeesSwitch() const { return !AtEnd() && words_[at_][0] == '-'; }
  std::string Next() { return words_[at_++]; }

  bool Accept(std::string_view name) {
    const bool found = !AtEnd() && words_[at_] == name;
    at_ += found;
    return found;
  }
  bool AcceptAny(std::span<const std::string_view> names) {
    return std::ranges::any_of(names, [this](std::string_view name) { return Accept(name); });
  }

  // Each of these takes the value of the switch that was just accepted.
  Result<std::string> Value() {
    if (AtEnd())
      return Fail(Code::kBadServerSwitch, "The switch ", words_.back(), " needs a value.");
    return Next();
  }
  Result<std::string> Secret() {
    std::string secret = TRY(Value());
    std::memset(words_[at_ - 1], '*', secret.size());
    return secret;
  }
  Result<uint32_t> Number() {
    const std::string text = TRY(Value());
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return BadValue();
    return number;
  }
  Result<Permission> Who() {
    const std::string text = TRY(Value());
    if (EqualsIgnoreCase(text, "all")) return Permission::kAll;
    if (EqualsIgnoreCase(text, "dba")) return Permission::kDba;
    if (EqualsIgnoreCase(text, "utility_db")) return Permission::kUtilityDatabase;
    if (EqualsIgnoreCase(text, "none")) return Permission::kNone;
    return BadValue();
  }

  Status Unknown() const {
    return Fail(Code::kBadServerSwitch, "The server does not know the switch ", words_[at_], '.');
  }

 private:
  Status BadValue() const {
    return Fail(Code::kBadServerSwitch, "The switch ", words_[at_ - 2], " cannot have the value ",
                words_[at_ - 1], '.');
  }

  std::span<char*> words_;
  size_t at_ = 0;
};

// False if the next word is not one.
Result<bool> TakeDatabaseSwitch(Words& words, DatabaseSwitches& database) {
  if (words.Accept("-n")) {
    database.name = TRY(words.Value());
  } else if (words.Accept("-ek")) {
    database.key = TRY(words.Secret());
  } else if (words.Accept("-r")) {
    database.read_only = true;
  } else {
    return false;
  }
  return true;
}

Status TakeServerSwitch(Words& words, Switches& switches) {
  if (words.Accept("-n")) {
    switches.name = TRY(words.Value());
  } else if (words.Accept("-su")) {
    switches.utility_password = TRY(words.Secret());
  } else if (words.Accept("-ek")) {
    switches.key = TRY(words.Secret());
  } else if (words.Accept("-gd")) {
    switches.start_database = switches.stop_database = TRY(words.Who());
  } else if (words.Accept("-gk")) {
    switches.stop_server = TRY(words.Who());
  } else if (words.Accept("-gu")) {
    switches.create_database = TRY(words.Who());
  } else if (words.Accept("-gm")) {
    switches.max_connections = TRY(words.Number());
  } else if (words.Accept("-ga")) {
    switches.stop_when_idle = true;
  } else if (words.Accept("-r")) {
    switches.read_only = true;
  } else if (words.Accept("-vqro")) {
    switches.reported_read_only = TRY(words.Number()) != 0;
  } else if (words.AcceptAny(kIgnoredWithValue)) {
    TRY(words.Value());
  } else if (!words.AcceptAny(kIgnored)) {
    return words.Unknown();
  }
  return {};
}

}  // namespace

Result<Switches> ParseCommandLine(std::span<char*> arguments) {
  Switches switches;
  if (arguments.empty()) return switches;
  const std::string_view program = arguments.front();
  switches.older_generation = program.substr(program.rfind('/') + 1) == kOlderProgram;

  for (Words words(arguments.subspan(1)); !words.AtEnd();) {
    if (!words.SeesSwitch()) {
      switches.databases.push_back({.file = words.Next()});
    } else if (switches.databases.empty() ||
               !TRY(TakeDatabaseSwitch(words, switches.databases.back()))) {
      TRY(TakeServerSwitch(words, switches));
    }
  }
  for (const char* argument : arguments.subspan(1)) {
    if (!switches.command_line.empty()) switches.command_line += ' ';
    switches.command_line += argument;
  }
  return switches;
}

Status ParseDatabaseSwitches(std::string_view text, DatabaseSwitches& database) {
  std::string line(text);
  std::vector<char*> arguments;
  arguments.resize(admintool::expand_argv(line.data(), arguments, 0));
  for (Words words(arguments); !words.AtEnd();) {
    if (!TRY(TakeDatabaseSwitch(words, database))) return words.Unknown();
  }
  return {};
}

}  // namespace dbserver
