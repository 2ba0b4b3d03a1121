// The parser of a whole input file. Its rules are in grammar/, and this is what they work with.
#pragma once

#include <cstdint>
#include <string_view>

#include "esqlprep/codegen/cursors.h"
#include "esqlprep/codegen/declarations.h"
#include "esqlprep/codegen/descriptors.h"
#include "esqlprep/parser/table_hint.h"
#include "esqlprep/scanner/token_builder.h"

namespace admintool::esqlprep {

// The value of a token or a rule. It owns nothing: what it refers to is in the arena.
union a_token_value {
  a_token_value() : text() {}

  std::string_view text;
  int32_t integer;
  uint32_t flags;
  sql_flagger_features feature;
  const a_decl_token* type_word;
  Sizes sizes;
  Declarator declarator;
  a_hostvar_use use;
  Arena::List<a_hostvar_use>* uses;
  a_string_spec operand;
  OwnedName owned_name;
  a_using_info::Source source;
  a_using_info clause;
  ClausePair clauses;
  const a_statement_spec* statement;
  CursorHead cursor;
  FetchPosition::Orientation orientation;
  FetchPosition position;
  DescribeRequest describe;
  DescriptorItems* items;
  Condition condition;
};

// A statement is either embedded, which the preprocessor must understand as it makes calls of its
// own for it, or general, which the server gets as text. A mistake in the first kind is an error.
// In the second it is a warning, as the server may know better.
class Parser {
 public:
  Parser(Generator& generator, InputStack& input);

  // Reads the input to its end, or until it makes no sense to go on, which is an error.
  void paceparse();

  // ---- For the rules ----

  Token yygettoken() { return tokens_.yylex(); }
  // Reports an error if the token just read is an EXEC SQL in the middle of a statement, or the
  // end of an included file.
  bool ReportUnfinished(const Token& token);
  void ReportSyntaxError(bool at_end_of_input);

  void pp_start_instr();
  void pp_end_instr() { g_.arena.Release(); }
  void MarkEmbedded() { sql_stmt_ = false; }
  void MarkQuery() { select_stmt_ = true; }
  // The statement is a query that needs no INTO list of host variables.
  void MarkRowless() { select_stmt_ = false; }
  // Unless the statement has turned out to be an embedded one.
  void SendAsText();

  // The text of a cursor's statement begins with the look-ahead token.
  void BeginCursorText();
  using DeclareCursor = void (*)(Generator&, const CursorHead&, const StatementText&);
  void EndCursorText(DeclareCursor declare, CursorHead cursor, uint32_t for_clause);
  // Whether a FOR clause is that of a cursor or a PREPARE.
  bool in_cursor() const { return doing_declare_select_ || !sql_stmt_; }

  // A declaration, or a #define, begins with the look-ahead token and ends before it.
  void BeginDeclaration();
  void EndDeclaration();
  DeclarationHead& declaration() { return declaration_; }

  TableHint& table_hint() { return table_hint_; }
  InputStack& input() { return input_; }

  template <typename... Features>
  void Flag(Features... features) {
    (conformance_.FlagEprepExtension(features), ...);
  }
  void CheckCall(const OwnedName& function, int argument_count);

 private:
  Generator& g_;
  InputStack& input_;
  Conformance conformance_;
  TokenBuilder tokens_;
  DeclarationHead declaration_;
  TableHint table_hint_;
  bool sql_stmt_ = false;  // the statement is a general one, for all that is known so far
  bool select_stmt_ = false;
  bool doing_declare_select_ = false;
  bool syntax_error_ = false;  // one has been reported for this statement
};

}  // namespace admintool::esqlprep
