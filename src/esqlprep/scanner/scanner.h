#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "esqlprep/output/output.h"

namespace admintool::esqlprep {

// Cuts the input into tokens. C text is copied to the output until the words EXEC SQL come; from
// then on tokens are handed out, until ResumeCText is called.
//
// A token that is too long is an error that leaves the exit frame with kExitErrors.
class Scanner {
 public:
  static constexpr size_t kMaxTokenLength = 2047;

  // Whose rules hold for strings and comments.
  enum class Rules { kC, kSql };

  Scanner(const Settings& settings, const SourceCharset& charset, InputStack& input,
          Diagnostics& diagnostics, Output& output);

  // The next token of a statement, or the EXEC SQL that begins one. A statement cannot go on
  // behind the end of its file: the end of the main file is the end of the input, and that of an
  // included file is handed out as such until LeaveFile is called.
  int cpp_scan();

  // The token's text, valid until the next one is scanned. White space and "/" comments are folded
  // to their line ends, and a space unless a line end comes last.
  std::string_view text() const { return text_; }

  void set_rules(Rules rules) { rules_ = rules; }
  void ResumeCText();
  // Goes on with the file that included the one that has ended.
  void LeaveFile();

 private:
  enum CharClass : uint8_t { CL_ALPHA, CL_DIGIT, CL_ID, CL_WHITE, CL_CHAR };

  struct Match {
    int token;
    const char* end;
  };

  int CopyCText();
  int scan();

  // These may be of any length, so they are passed on piece by piece.
  int ScanWhiteSpace();
  int ScanSlashComment(std::string_view closer);
  void PassBlank(const char* end);

  // These only look at the window.
  Match MatchToken(const char* start) const;
  Match MatchWord(const char* start) const;
  Match MatchWordPair(std::string_view first) const;
  Match MatchOperator(const char* start) const;
  const char* SkipWord(const char* text, CharClass last_class = CL_ID) const;
  const char* SkipGap(const char* text) const;
  const char* SkipNumber(const char* text) const;
  const char* FindClosingQuote(const char* text) const;
  bool BeginsLineComment(const char* text) const;
  CharClass ClassOf(char byte) const { return classes_[static_cast<uint8_t>(byte)]; }

  const Settings& settings_;
  const SourceCharset& charset_;
  InputStack& input_;
  Diagnostics& diagnostics_;
  Output& output_;
  std::array<CharClass, kByteValues> classes_;
  Rules rules_ = Rules::kC;
  bool in_c_text_ = true;
  std::string_view text_;
  std::string folded_;
};

}  // namespace admintool::esqlprep
