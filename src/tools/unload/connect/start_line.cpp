#include "tools/unload/connect/start_line.h"

#include <algorithm>
#include <span>

#include "base/os/environment.h"
#include "base/os/random.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "config/arguments/argument_files.h"
#include "config/connection_strings/keyword_slots.h"
#include "locale/install/search.h"
#include "messages/config.h"
#include "messages/unload.h"
#include "report/exported.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

constexpr char kCurrentServer[] = "ruvez16";
constexpr char kCurrentFlags[] = " -gc 20 -gd all -gk all -gl all -gm 1 -gu all -qi -qs -ti 4400";
constexpr char kOlderServer[] = "vqunlspt";
constexpr char kOlderFlags[] =
    " -c 48MB -gc 20 -gd all -gk all -gl all -gm 1 -gu all -ti 4400 -x shmem -hi -hV";
constexpr std::string_view kHidingFlags = " -hi -hV";

// A line with one of these is left alone.
constexpr std::string_view kUntouchable[] = {"-ep",       "-f",  "-ga", "-h", "-?",
                                             "-startdir", "-ud", "-v",  "-v2"};
// These go, each with its value.
constexpr std::string_view kOverridden[] = {"-gd",
                                            "-gf",
                                            "-gk",
                                            "-gl",
                                            "-gm",
                                            "-gu",
                                            "-vqgovern",
                                            "-vqlocalreplay",
                                            "-vqmpx_ov",
                                            "-vqmpx_sn",
                                            "-vqnolocalreplay",
                                            "-vqnomain",
                                            "-vqro",
                                            "-n",
                                            "-sb"};
constexpr std::string_view kServerPrograms[] = {
    "ovqsrv12", "vqsrv15", "ruvez16", "start_ovq", "start_ovq.exe", "start_vq", "start_vq.exe"};
constexpr std::string_view kSecretSwitches[] = {"-su", "-ek"};

bool IsOneOf(std::string_view word, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](auto other) { return EqualsIgnoreCase(word, other); });
}

// The words keep their quotes.
Arguments Words(std::string_view line) {
  Arguments words;
  for (line = TrimLeft(line, kSpaceOrTab); !line.empty(); line = TrimLeft(line, kSpaceOrTab)) {
    size_t length = 0;
    for (bool quoted = false; length < line.size(); ++length) {
      if (line[length] == '"') quoted = !quoted;
      if (!quoted && kSpaceOrTab.find(line[length]) != std::string_view::npos) break;
    }
    words.emplace_back(line.substr(0, length));
    line.remove_prefix(length);
  }
  return words;
}

std::string AsOneWord(const std::string& text) {
  return Words(text).size() > 1 ? '"' + text + '"' : text;
}

std::optional<Arguments> ExpandedWords(const an_unload_info& ui, std::string_view line) {
  Arguments expanded;
  std::string name;
  if (FilenameExpand(Words(line), expanded, name) == ExpandResult::kFailed) {
    MessageByID(ui.uinfo.errorrtn, msg::kCannotExpandArguments, name);
    return std::nullopt;
  }
  std::ranges::transform(expanded, expanded.begin(), AsOneWord);
  return expanded;
}

// The words that are kept, each with a blank behind it. Nothing if the line is to be left alone.
std::optional<std::string> CallersSwitches(const an_unload_info& ui, std::string_view line) {
  const std::optional<Arguments> words = ExpandedWords(ui, line);
  if (!words) return std::nullopt;

  std::string kept;
  bool value_may_follow = false;
  for (size_t i = 0; i < words->size(); ++i) {
    const std::string& word = (*words)[i];
    if (IsOneOf(word, kUntouchable)) return std::nullopt;
    if (IsOneOf(word, kServerPrograms)) continue;
    if (IsOneOf(word, kOverridden)) {
      ++i;
      continue;
    }
    const bool is_switch = word.starts_with('-');
    if (!is_switch && !value_may_follow) {
      MessageByID(ui.uinfo.errorrtn, msg::kUnloadStrayArgument, word);
      return std::nullopt;
    }
    value_may_follow = is_switch;
    kept += word + ' ';
  }
  return kept;
}

std::string PageSizeSwitch(an_unload_info& ui) {
  int64_t size = ui.uinfo.reload_page_size;
  if (size == 0 && ui.cs) size = Number(GetDBProperty(*ui.cs, PROPERTY_DATABASE, "PageSize"));
  return size > 0 ? StringFormat(" -gp %u ", UsablePageSize(size)) : "";
}

std::string OlderServerSwitches(const an_unload_info& ui) {
  const bool read_only = ut_getenv2("vqunload_no_vqro") == nullptr;
  return " -vqnotemp " + std::to_string(ui.uinfo.notemp_size) + (read_only ? " -vqro 1" : "");
}

// Each word has a blank in front of it.
std::string WithoutSecrets(std::string_view line, bool keep_switch) {
  std::string rest;
  const Arguments words = Words(line);
  for (size_t i = 0; i < words.size(); ++i) {
    const bool has_secret = IsOneOf(words[i], kSecretSwitches);
    if (!has_secret || keep_switch) rest += ' ' + words[i];
    if (has_secret) ++i;
  }
  return rest;
}

}  // namespace

std::optional<std::string> GenRandomPassword(size_t length) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
  constexpr uint8_t kSixBits = 0x3F;
  std::string password;
  while (password.size() < length) {
    uint8_t random = 0;
    if (!FillSystemRandom({&random, 1})) return std::nullopt;
    // Drawing again, where a remainder would do, keeps all characters equally likely.
    random &= kSixBits;
    if (random < kAlphabet.size()) password += kAlphabet[random];
  }
  return password;
}

bool create_startline(an_unload_info& ui, a_string_parms& sp) {
  const bool created = !sp.has(client_key::kStartLine);
  if (created) {
    const std::string switches = ui.uinfo.startline_name ? "" : TextOrEmpty(ui.uinfo.startline);
    sp.set(client_key::kStartLine, switches + " -c 40p ");
  }
  modify_start_line(ui, sp, kCurrentServer, kCurrentFlags, /*new_eng=*/true);
  return created;
}

void CreateOlderStartline(an_unload_info& ui, a_string_parms& sp) {
  sp.set(client_key::kStartLine, ui.orig_startline);
  if (!ui.orig_startline.empty()) {
    modify_start_line(ui, sp, kOlderServer, kOlderFlags, /*new_eng=*/false);
    return;
  }
  const std::string installed = LS_QualifyQuenFile(kProgramFile, kOlderServer);
  ui.mod_startline = OlderServerSwitches(ui) + kOlderFlags;
  if (!ui.uinfo.startline_name && ui.uinfo.startline_old != nullptr) {
    ui.mod_startline.append(" ").append(ui.uinfo.startline_old);
  }
  sp.set(client_key::kStartLine,
         (installed.empty() ? kOlderServer : AsOneWord(installed)) + ui.mod_startline);
}

bool modify_start_line(an_unload_info& ui, a_string_parms& sp, std::string_view eng_name,
                       std::string_view eng_flags, bool new_eng) {
  const std::optional<std::string> kept = CallersSwitches(ui, sp.get(client_key::kStartLine));
  if (!kept) return false;

  std::string line = std::string(eng_name) + ' ';
  const ScopedWipe wipe(line);
  if (new_eng) line += "-su " + ui.vq_randpass + ' ' + PageSizeSwitch(ui);
  line += *kept;
  line.resize(TrimRight(line, " ").size());
  if (!new_eng) line += OlderServerSwitches(ui);
  line += eng_flags;
  if (!new_eng) ui.mod_startline = line.substr(eng_name.size() + 1);
  sp.set(client_key::kStartLine, line);
  return true;
}

std::string StartLineForDisplay(std::string_view line) {
  std::string shown = WithoutSecrets(line, /*keep_switch=*/true);
  const size_t hiding = shown.find(kHidingFlags);
  if (hiding != std::string::npos) shown.erase(hiding, kHidingFlags.size());
  return std::string(TrimLeft(shown));
}

bool CommandLineContains(std::string_view command_line, std::string_view switches) {
  // A server shows its arguments without the quotes that held them together.
  const auto comparable = [](std::string_view line) {
    std::string text = WithoutSecrets(line, /*keep_switch=*/false);
    std::erase(text, '"');
    return text;
  };
  return comparable(command_line).find(comparable(switches)) != std::string::npos;
}

}  // namespace admintool::unload
