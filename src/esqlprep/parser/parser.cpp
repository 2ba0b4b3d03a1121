/*
 * Holds what is known of the statement being parsed and decides what is generated for it.
 * pp_start_instr takes each one to be general until MarkEmbedded says otherwise, and that one flag
 * then chooses between warning and error, and whether SendAsText does anything. A cursor's or
 * declaration's text is cut out of the statement between a Begin and an End call.
 */
#include "esqlprep/parser/parser.h"

#include "base/text/trim.h"
#include "esqlprep/codegen/statement.h"
#include "esqlprep/scanner/tokens.h"

namespace admintool::esqlprep {

// tokens_ is handed conformance_, so conformance_ must stay declared before it in the class.
Parser::Parser(Generator& generator, InputStack& input)
    : g_(generator),
      input_(input),
      conformance_(g_.settings, g_.diagnostics),
      tokens_(g_.settings, g_.charset, input, g_.diagnostics, g_.output, conformance_, g_.arena) {}

bool Parser::ReportUnfinished(const Token& token) {
  const bool cut_short = token.number == token::kExecSql && tokens_.statement_was_cut_short();
  if (!cut_short && token.number != token::kEndOfFile) return false;
  // Without this a general statement would only get a warning below.
  MarkEmbedded();
  ReportSyntaxError(false);
  return true;
}

void Parser::ReportSyntaxError(bool at_end_of_input) {
  if (sql_stmt_ && !at_end_of_input) return g_.diagnostics.warning(WARNING_BAD_SYNTAX);
  g_.diagnostics.error(ERROR_PP_SYNTAX);
  syntax_error_ = true;
}

void Parser::pp_start_instr() {
  sql_stmt_ = true;
  select_stmt_ = doing_declare_select_ = syntax_error_ = false;
}

void Parser::SendAsText() {
  if (sql_stmt_) pp_sqlstmt(g_, tokens_.statement(), select_stmt_);
}

void Parser::BeginCursorText() {
  tokens_.statement().RestartAtLastToken();
  // Set anew for the cursor's own statement, so EndCursorText declares nothing if that one turns
  // out to be embedded.
  sql_stmt_ = doing_declare_select_ = true;
}

void Parser::EndCursorText(DeclareCursor declare, CursorHead cursor, uint32_t for_clause) {
  cursor.flags |= for_clause;
  if (sql_stmt_) declare(g_, cursor, tokens_.statement());
}

void Parser::BeginDeclaration() {
  tokens_.statement().RestartAtLastToken();
  declaration_ = {};
  g_.output.LineInfo();
}

void Parser::EndDeclaration() {
  if (declaration_.uses_macro) return;
  // The token that showed the end is already in the text, so it is left out.
  g_.output.Copy(TrimRight(tokens_.statement().text_before_last_token()));
  g_.output.EndLine();
}

void Parser::CheckCall(const OwnedName& function, int argument_count) {
  if (function.userid.absent()) conformance_.pp_builtin(function.name.text, argument_count);
}

}  // namespace admintool::esqlprep
