#include "config/arguments/tool_scan.h"

#include <algorithm>
#include <vector>

#include "base/text/ascii.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr size_t npos = std::string_view::npos;

// Takes `word`, in any case, off the front of `text` if it is there.
bool TakeWord(std::string_view& text, std::string_view word) {
  if (!StartsWithIgnoreCase(text, word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Takes a line and its end off the front of `text`.
std::string_view TakeLine(std::string_view& text) {
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  text.remove_prefix(line.size());
  TakeWord(text, "\r");
  TakeWord(text, "\n");
  return line;
}

bool ListHolds(std::string_view names, std::string_view toolname) {
  while (true) {
    const size_t comma = names.find(',');
    if (EqualsIgnoreCase(names.substr(0, comma), toolname)) return true;
    if (comma == npos) return false;
    names.remove_prefix(comma + 1);
  }
}

// Whether what follows "#if" or "#elif" names the tool. Nothing if it is malformed.
std::optional<bool> Evaluate(std::string_view condition, std::string_view toolname) {
  if (!TakeWord(condition, " ")) return false;
  condition = Trim(condition);
  const bool is_list = TakeWord(condition, "tool");
  if (is_list && !TakeWord(condition, "=")) return std::nullopt;

  const bool comment_too_early = condition.find('#') < 2;
  const std::string_view names = condition.substr(0, condition.find(" #"));
  if (comment_too_early || names.empty() || names.find(' ') != npos) return std::nullopt;
  if (is_list) {
    if (names.starts_with(',') || names.ends_with(',')) return std::nullopt;
    return ListHolds(names, toolname);
  }
  if (names.find(',') != npos) return std::nullopt;
  return EqualsIgnoreCase(names.substr(0, names.find_first_of(kWhiteSpace)), toolname);
}

// The "#if" blocks that are open at a line.
class OpenBlocks {
 public:
  explicit OpenBlocks(std::string_view toolname) : toolname_(toolname) {}

  bool empty() const { return blocks_.empty(); }
  bool keeping() const { return empty() || blocks_.back() == State::kKeeping; }

  // Takes a line that begins with "#": a directive or a comment. False if it is wrong.
  bool Take(std::string_view line) {
    if (TakeWord(line, "#if")) {
      blocks_.push_back(keeping() ? State::kSeeking : State::kDone);
      return BeginBranch(line);
    }
    if (TakeWord(line, "#elif")) return !empty() && BeginBranch(line);
    if (TakeWord(line, "#else")) return !empty() && BeginBranch(std::nullopt);
    if (TakeWord(line, "#endif")) {
      if (empty()) return false;
      blocks_.pop_back();
    }
    return true;
  }

 private:
  enum class State {
    kSeeking,  // no branch has been taken yet
    kKeeping,
    kDone,  // the rest of the block is dropped, and its conditions are not looked at
  };

  bool BeginBranch(std::optional<std::string_view> condition) {
    State& state = blocks_.back();
    if (state != State::kSeeking) {
      state = State::kDone;
      return true;
    }
    const std::optional<bool> taken = condition ? Evaluate(*condition, toolname_) : true;
    if (taken.value_or(false)) state = State::kKeeping;
    return taken.has_value();
  }

  const std::string_view toolname_;
  std::vector<State> blocks_;
};

}  // namespace

std::optional<std::string> tool_scan(std::string_view text, std::string_view toolname,
                                     char separator, size_t max_length) {
  OpenBlocks blocks(toolname);
  std::string kept;
  while (!text.empty()) {
    const std::string_view line = TakeLine(text);
    const std::string_view content = TrimLeft(line);
    if (content.starts_with('#')) {
      if (!blocks.Take(content)) return std::nullopt;
    } else if (blocks.keeping()) {
      if (!content.empty()) kept += line;
      kept += separator;
    }
  }
  if (!blocks.empty()) return std::nullopt;
  kept.resize(std::min(kept.size(), max_length));
  return kept;
}

}  // namespace admintool
