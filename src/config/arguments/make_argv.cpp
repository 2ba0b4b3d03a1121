#include "config/arguments/make_argv.h"

#include <cstring>
#include <string_view>

#include "base/text/char_stepper.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr std::string_view kSeparators = " \r\n";
constexpr std::string_view kEscapedQuote = R"(\")";
constexpr std::string_view kBackslashPair = R"(\\)";

// Whether quoted text reads like \\host\share, whose writer plainly did not double backslashes.
bool IsNetworkPath(std::string_view text) {
  if (!text.starts_with(kBackslashPair)) return false;
  text.remove_prefix(kBackslashPair.size());
  if (text.starts_with('\\')) return false;

  bool single_backslash = false;
  while (!text.empty() && text.front() != '"') {
    if (text.starts_with(kBackslashPair)) return false;
    const bool escaped_quote = text.starts_with(kEscapedQuote);
    if (text.front() == '\\' && !escaped_quote) single_backslash = true;
    text.remove_prefix(escaped_quote ? kEscapedQuote.size() : OsCharStepper().CharLength(text));
  }
  return single_backslash;
}

// Cuts the arguments out of a text. What it writes never overtakes what it reads.
class Splitter {
 public:
  explicit Splitter(char* text) : text_(text), rest_(text) {}

  // The next argument, or null.
  char* Next() {
    rest_ = TrimLeft(rest_, kSeparators);
    if (rest_.empty()) return nullptr;
    char* const argument = text_ + (rest_.data() - text_);
    out_ = argument;

    if (rest_.starts_with('"')) {
      rest_.remove_prefix(1);
      CopyUntil("\"", !IsNetworkPath(rest_));
    } else if (rest_.starts_with("@\"")) {
      CopyCharacter();
      rest_.remove_prefix(1);
      CopyUntil("\"", false);
    } else {
      CopyUntil(kSeparators, false);
    }
    *out_ = '\0';
    return argument;
  }

 private:
  // Also steps over the character that ends the argument.
  void CopyUntil(std::string_view ends, bool join_backslash_pairs) {
    while (!rest_.empty() && ends.find(rest_.front()) == std::string_view::npos) {
      const bool escape = rest_.starts_with(kEscapedQuote) ||
                          (join_backslash_pairs && rest_.starts_with(kBackslashPair));
      if (escape) rest_.remove_prefix(1);
      CopyCharacter();
    }
    if (!rest_.empty()) rest_.remove_prefix(1);
  }

  void CopyCharacter() {
    const size_t length = OsCharStepper().CharLength(rest_);
    std::memmove(out_, rest_.data(), length);
    out_ += length;
    rest_.remove_prefix(length);
  }

  char* const text_;
  std::string_view rest_;
  char* out_ = nullptr;
};

}  // namespace

int make_argv(char* parm, const char* pgmname, std::vector<char*>& argv) {
  argv.assign(1, const_cast<char*>(pgmname));
  const int argc = expand_argv(parm, argv, 1);
  argv.push_back(nullptr);
  return argc;
}

int expand_argv(char* p, std::vector<char*>& argv, int argc) {
  argv.resize(argc);
  Splitter splitter(p);
  while (char* argument = splitter.Next()) argv.push_back(argument);
  return static_cast<int>(argv.size());
}

}  // namespace admintool
