#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "esqlprep/arena.h"
#include "esqlprep/codegen/type_words.h"
#include "esqlprep/flagger/conformance.h"
#include "esqlprep/scanner/compound_tracker.h"
#include "esqlprep/scanner/scanner.h"
#include "esqlprep/scanner/statement_text.h"

namespace admintool::esqlprep {

struct Token {
  int number;
  // A name or string without its quotes, a host variable without its colon, or a piece of C. It is
  // in the arena.
  std::string_view text;
  int32_t integer = 0;
  const a_decl_token* type_word = nullptr;
};

// Makes the parser's tokens out of the scanner's. On the way it shows each statement in a comment
// of the output, collects its text, and returns the scanner to C text where the statement ends.
//
// The comment is opened when the token behind EXEC SQL is asked for, and closed when the ";" is
// read. So the parser may write code while either of the two is its look-ahead.
//
// An included file that ends inside a statement or a declaration gives the token kEndOfFile, while
// the file is still the current one, and then a ";" that ends what was cut off. A statement ends
// with its file and the including file goes on with C text; a declaration section goes on.
class TokenBuilder {
 public:
  TokenBuilder(const Settings& settings, const SourceCharset& charset, InputStack& input,
               Diagnostics& diagnostics, Output& output, const Conformance& conformance,
               Arena& arena);

  Token yylex();

  // In a declaration section, this is the text of the declarations, which is not written anywhere.
  StatementText& statement() { return statement_; }

  // Whether the last EXEC SQL came before the ";" of the statement before it.
  bool statement_was_cut_short() const { return cut_short_; }

 private:
  void StartStatement();
  // The next token that is no white space and no comment.
  int ScanSignificant();
  void Show(std::string_view text);
  Token Build(int number);
  Token Plain(int number, std::string_view value = {});

  Token BuildExecSql();
  Token BuildSemicolon();
  Token BuildEndOfFile();
  Token LeaveFile();
  Token BuildWord();
  Token BuildWordPair(int number);
  Token BuildNumber();
  Token BuildQuoted(int number);
  Token BuildHostVariable();
  Token BuildCCode(int number);

  const SourceCharset& charset_;
  const InputStack& input_;
  Output& output_;
  const Conformance& conformance_;
  Arena& arena_;
  Scanner scanner_;
  StatementText statement_;
  CompoundTracker compounds_;
  std::optional<int> put_back_;
  bool starting_ = false;  // EXEC SQL was the last token
  bool in_statement_ = false;
  bool var_decls_ = false;  // in a declaration section
  bool cut_short_ = false;
  bool file_ended_ = false;  // kEndOfFile was the last token
};

}  // namespace admintool::esqlprep
