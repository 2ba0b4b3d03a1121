%%

static int yylex(a_token_value* value, Parser& p) {
  const Token token = p.yygettoken();
  if (p.ReportUnfinished(token)) return TOKEN_YYerror;

  if (token.type_word) {
    value->type_word = token.type_word;
  } else if (token.number == token::kIntegerLiteral) {
    value->integer = token.integer;
  } else {
    value->text = token.text;
  }
  const bool unused_keyword =
      token.number >= kFirstKeyword && YYTRANSLATE(token.number) == YYSYMBOL_YYUNDEF;
  return unused_keyword ? token::kIdentifier : token.number;
}

static int yyreport_syntax_error(const yypcontext_t* context, Parser& p, Generator&) {
  p.ReportSyntaxError(yypcontext_token(context) == YYSYMBOL_YYEOF);
  return 0;
}

void Parser::paceparse() {
  if (yyparse(*this, g_) != 0 && !syntax_error_) g_.diagnostics.error(ERROR_PP_SYNTAX);
}
