// Command-line arguments of the form "@name", which stand for the arguments held in the environment
// variable or else the file of that name. The syntax is in docs/argument-files.md.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace admintool {

using Arguments = std::vector<std::string>;

inline constexpr int kMaxArgumentFileNesting = 16;
inline constexpr size_t kMaxArgumentFileSize = size_t{16} << 20;

enum class ExpandResult {
  kFailed = 0,
  kPlain = 1,
  kScrambled = 2,  // the last file that `in_argv` itself names was scrambled
};

// Makes `out_argv` a copy of `in_argv` with every "@" argument expanded, nested ones too; empty
// after a failure. `out_filename` receives, for the last one met, the name of the file or the value
// of the variable. `toolname` selects the conditional lines of files.
ExpandResult FilenameExpandForTool(std::span<const std::string> in_argv, Arguments& out_argv,
                                   std::string& out_filename, std::string_view toolname);
ExpandResult FilenameExpand(std::span<const std::string> in_argv, Arguments& out_argv,
                            std::string& out_filename);

// Splits a text into arguments, without expanding any. Nothing if it ends inside quotes.
std::optional<Arguments> do_string_expand(std::string_view text);
// The same, behind `tool_name` as the first.
std::optional<Arguments> StringToArgvForTool(std::string_view str, std::string_view tool_name);

}  // namespace admintool
