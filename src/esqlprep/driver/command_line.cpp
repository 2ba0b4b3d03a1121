/*
 * Turns the program's arguments into Settings, and builds the banner and usage texts. Read() walks
 * the arguments once, collecting file names and handing each option to ReadOption, which passes
 * options that need a value on to ReadValue. Both consume following arguments through Next(). A
 * false from either ends the parse without a result, so settings stored before a check failed are
 * never seen by the caller.
 */
#include "esqlprep/driver/command_line.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "base/paths/split.h"
#include "base/text/ascii.h"
#include "esqlprep/flagger/conformance.h"
#include "locale/messages/banner.h"
#include "locale/messages/lang_string.h"
#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

constexpr std::string_view kVersion = "16.0.0.428";
constexpr int kNarrowestLine = 10;
constexpr int32_t kEmbeddedCharHostVar = 2048;

constexpr uint32_t UsageID[] = {
    msg::kPrepUsage,           msg::kPrepUsageOptions,   msg::kPrepUsageShared,
    msg::kPrepUsageErrorLevel, msg::kPrepUsageLevels,    msg::kPrepUsageWidth,
    msg::kPrepUsageSqlcode,    msg::kPrepUsageMode,      msg::kPrepUsageModes,
    msg::kPrepUsageLines,      msg::kPrepUsageSystem,    msg::kPrepUsageSystems,
    msg::kPrepUsageQuiet,      msg::kPrepUsageReentrant, msg::kPrepUsageStatic,
    msg::kPrepUsageLength,     msg::kPrepUsageEmbedded,  msg::kPrepUsageWarningLevel,
    msg::kPrepUsageLevels,     msg::kPrepUsageEscapes,   msg::kPrepUsageCollation,
};

// The number that the text begins with, else 0.
int LeadingNumber(std::string_view text) {
  // from_chars leaves the 0 in place if no number leads or if it overflows: "80x" gives 80, "x80"
  // gives 0.
  int number = 0;
  std::from_chars(text.begin(), text.end(), number);
  return number;
}

std::optional<TargetSystem> ParseSystem(std::string_view word) {
  // The word may be a shortened form of the full name, so "win" is enough; "WINNT" is no such form
  // and is compared whole.
  if (StartsWithIgnoreCase("WINDOWS", word) || EqualsIgnoreCase(word, "WINNT")) {
    return TargetSystem::kWindows;
  }
  if (EqualsIgnoreCase(word, "NetWare")) return TargetSystem::kNetWare;
  // Must come before UNIX64, because "UNIX" begins both names: "uni" and "unix" give kUnix,
  // "unix6" gives kUnix64.
  if (StartsWithIgnoreCase("UNIX", word)) return TargetSystem::kUnix;
  if (StartsWithIgnoreCase("UNIX64", word)) return TargetSystem::kUnix64;
  return std::nullopt;
}

class CommandLineReader {
 public:
  explicit CommandLineReader(std::span<const char* const> arguments) : rest_(arguments) {}

  std::optional<Settings> Read() {
    std::vector<std::string_view> files;
    while (!rest_.empty()) {
      const std::string_view argument = Next();
      // Options and file names may be mixed in any order; a lone "-" is refused.
      if (!argument.starts_with('-')) {
        files.push_back(argument);
      } else if (argument.size() < 2 ||
                 !ReadOption(AsciiToLower(argument[1]), argument.substr(2))) {
        return std::nullopt;
      }
    }
    if (files.empty() || files.size() > 2 || files.front() == "?") return std::nullopt;

    const PathParts input = ut_splitpath2(files.front());
    settings_.InFileName = files.front();
    settings_.ProgName = input.fname;
    // Without a second file name, a.sqc becomes a.c, but a.c becomes a.cc, since a.c could be the
    // input itself.
    settings_.OutFileName = settings_.ProgName + (EqualsIgnoreCase(input.ext, ".c") ? ".cc" : ".c");
    if (files.size() == 2) settings_.OutFileName = files.back();
    // The mode stays optional until here, so that the options can tell a mode already chosen from
    // the default.
    settings_.Sqldas = mode_.value_or(SqldaMode::kLocal);
    return settings_;
  }

 private:
  std::string_view Next() {
    // The caller must have checked that an argument is left.
    const std::string_view argument = rest_.front();
    rest_ = rest_.subspan(1);
    return argument;
  }

  // `attached` is what stands behind the letter.
  bool ReadOption(char letter, std::string_view attached) {
    switch (letter) {
      case 'd':
        // Does not replace a mode set earlier, while a plain -r does: "-d -r" ends as kLocal, but
        // "-d -r-" stays kShared.
        mode_ = mode_.value_or(SqldaMode::kShared);
        return true;
      case 'r':
        mode_ = attached.empty() ? SqldaMode::kLocal : mode_.value_or(SqldaMode::kStatic);
        return attached.empty() || attached.front() == '-';
      case 'e':
      case 'w':
        // A value may stand apart, unless it begins with '-': in "-e -q" the value stays empty,
        // which selects the default levels.
        if (attached.empty() && !rest_.empty() && *rest_.front() != '-') attached = Next();
        return setSQLFlaggerFromString(settings_, letter, attached);
      case 'k':
        settings_.declares_sqlcode = true;
        return true;
      case 'n':
        settings_.LineInfoFlag = true;
        return true;
      case 'q':
        settings_.quiet = true;
        return true;
      case 'u':
        settings_.KLDySQL = true;
        settings_.MaxCharHostVar = kEmbeddedCharHostVar;
        return true;
      case 'x':
        return ReadEscapes(attached);
      default:
        // "-h80" and "-h 80" mean the same. An unknown letter also gets here, and ReadValue turns
        // it down.
        if (attached.empty() && rest_.empty()) return false;
        return ReadValue(letter, attached.empty() ? Next() : attached);
    }
  }

  bool ReadEscapes(std::string_view attached) {
    const int mode = attached.empty() ? 1 : LeadingNumber(attached);
    settings_.ConvertMBS = static_cast<MultibyteEscapes>(mode);
    // The first character must be a digit, which rules out a minus sign before the upper bound is
    // tested.
    return (attached.empty() || IsAsciiDigit(attached.front())) &&
           settings_.ConvertMBS <= MultibyteEscapes::kInSqlAndC;
  }

  bool ReadValue(char letter, std::string_view value) {
    switch (letter) {
      case 'h':
        // Small widths are raised, not refused: "-h5" gives 10, whereas "-h0" and "-hx" fail.
        settings_.MaxLineWidth = std::max(LeadingNumber(value), kNarrowestLine);
        return LeadingNumber(value) > 0;
      case 'm':
        settings_.DefaultReadOnly = EqualsIgnoreCase(value, "READONLY");
        // READONLY must be written out, but HISTORICAL may be shortened, and leaves the flag
        // false.
        return settings_.DefaultReadOnly || StartsWithIgnoreCase("HISTORICAL", value);
      case 'o': {
        const std::optional<TargetSystem> system = ParseSystem(value);
        if (system) settings_.OperatingSystem = *system;
        return system.has_value();
      }
      case 's':
        settings_.MaxStringLen = LeadingNumber(value);
        return settings_.MaxStringLen != 0;
      case 'z':
        settings_.collation = value;
        return true;
      default:
        return false;
    }
  }

  std::span<const char* const> rest_;
  Settings settings_;
  std::optional<SqldaMode> mode_;
};

}  // namespace

std::optional<Settings> ParseCommandLine(std::span<const char* const> arguments) {
  return CommandLineReader(arguments).Read();
}

std::string Banner() {
  return GetBanner_p(OSLangString, msg::kPrepProductName, msg::kPrepApplicationName, kVersion) +
         '\n';
}

std::string Usage() {
  std::string text = Banner();
  for (const uint32_t line : UsageID) text += OSLangString.Format(line);
  return text;
}

}  // namespace admintool::esqlprep
