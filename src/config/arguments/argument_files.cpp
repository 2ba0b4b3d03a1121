#include "config/arguments/argument_files.h"

#include "base/files/file_utils.h"
#include "base/os/environment.h"
#include "base/text/trim.h"
#include "config/arguments/tool_scan.h"
#include "config/settings/scrambler.h"

namespace admintool {
namespace {

// Takes a token that begins with a double quote off the front of `text`.
std::optional<std::string> TakeQuotedToken(std::string_view& text) {
  std::string token;
  for (size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '"') {
      text.remove_prefix(at + 1);
      return token;
    }
    const std::string_view pair = text.substr(at, 2);
    if (pair == R"(\\)" || pair == R"(\")") ++at;
    token += text[at];
  }
  return std::nullopt;
}

// Takes " &", the line break and the blanks around it off the front of `text` if they are there.
bool TakeContinuation(std::string_view& text) {
  const std::string_view mark = TrimLeft(text, kSpaceOrTab);
  if (!mark.starts_with('&')) return false;
  const std::string_view next = TrimLeft(mark.substr(1));
  const std::string_view gap = mark.substr(0, mark.size() - next.size());
  if (gap.find_first_of("\r\n") == std::string_view::npos) return false;
  text = next;
  return true;
}

std::string TakePlainToken(std::string_view& text) {
  std::string token;
  do {
    const std::string_view piece = text.substr(0, text.find_first_of(kWhiteSpace));
    token += piece;
    text.remove_prefix(piece.size());
  } while (TakeContinuation(text));
  return token;
}

// One expansion of a command line.
class Expansion {
 public:
  Expansion(std::string& last_name, std::string_view toolname)
      : last_name_(last_name), toolname_(toolname) {}

  // `depth` counts the files and variables through which `arguments` were reached.
  bool do_filename_expand(std::span<const std::string> arguments, int depth) {
    for (const std::string& argument : arguments) {
      if (!argument.starts_with('@')) {
        expanded_.push_back(argument);
        continue;
      }
      const std::optional<std::string> text = TextOf(argument.substr(1), depth);
      if (!text || depth == kMaxArgumentFileNesting) return false;
      const std::optional<Arguments> tokens = do_string_expand(*text);
      if (!tokens || !do_filename_expand(*tokens, depth + 1)) return false;
    }
    return true;
  }

  Arguments& expanded() { return expanded_; }
  bool scrambled() const { return scrambled_; }

 private:
  std::optional<std::string> TextOf(const std::string& name, int depth) {
    if (const char* value = ut_getenv2(name)) return last_name_ = value;

    last_name_ = name;
    std::optional<std::string> data = ReadFileStart(name, kMaxArgumentFileSize + 1);
    if (!data || data->size() > kMaxArgumentFileSize) return std::nullopt;
    const bool scrambled = decryptIniFile(*data) == INI_FILE_ENCRYPTED;
    if (depth == 0) scrambled_ = scrambled;
    // No argument can hold a NUL, and reading up to the first one would drop the rest unseen.
    if (data->find('\0') != std::string::npos) return std::nullopt;
    return tool_scan(*data, toolname_, '\n', data->size());
  }

  std::string& last_name_;
  const std::string_view toolname_;
  Arguments expanded_;
  bool scrambled_ = false;
};

}  // namespace

ExpandResult FilenameExpandForTool(std::span<const std::string> in_argv, Arguments& out_argv,
                                   std::string& out_filename, std::string_view toolname) {
  out_filename.clear();
  Expansion expansion(out_filename, toolname);
  if (!expansion.do_filename_expand(in_argv, 0)) {
    out_argv.clear();
    return ExpandResult::kFailed;
  }
  out_argv = std::move(expansion.expanded());
  return expansion.scrambled() ? ExpandResult::kScrambled : ExpandResult::kPlain;
}

ExpandResult FilenameExpand(std::span<const std::string> in_argv, Arguments& out_argv,
                            std::string& out_filename) {
  return FilenameExpandForTool(in_argv, out_argv, out_filename, "");
}

std::optional<Arguments> do_string_expand(std::string_view text) {
  Arguments tokens;
  for (text = TrimLeft(text); !text.empty(); text = TrimLeft(text)) {
    std::optional<std::string> token =
        text.front() == '"' ? TakeQuotedToken(text) : TakePlainToken(text);
    if (!token) return std::nullopt;
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

std::optional<Arguments> StringToArgvForTool(std::string_view str, std::string_view tool_name) {
  std::optional<Arguments> arguments = do_string_expand(str);
  if (arguments) arguments->emplace(arguments->begin(), tool_name);
  return arguments;
}

}  // namespace admintool
