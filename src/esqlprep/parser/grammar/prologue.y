// The grammar of embedded SQL. assemble_grammar.py joins the files of this folder.
//
// In the actions, `p` is the Parser and `g` the Generator.

%code requires {
#include "esqlprep/codegen/connections.h"
#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/statement.h"
#include "esqlprep/parser/parser.h"
#include "esqlprep/scanner/keywords.h"
#include "esqlprep/scanner/tokens.h"

using namespace admintool::esqlprep;
}

%code {
// Bison also writes a function that lists the expected tokens.
#pragma GCC diagnostic ignored "-Wunused-function"

// The stacks never grow.
#define YYINITDEPTH 500
#define YYMAXDEPTH YYINITDEPTH

// For a clause that the rules accept, but that cannot stand where it does.
#define REJECT_UNLESS(acceptable)  \
  if (!(acceptable)) {             \
    p.ReportSyntaxError(false);    \
    YYERROR;                       \
  }

using Source = a_using_info::Source;

static int yylex(a_token_value* value, Parser& p);

// Only the lack of stack comes here, which paceparse reports.
static void yyerror(Parser&, Generator&, const char*) {}
}

%define api.pure full
%define api.token.prefix {TOKEN_}
%define api.value.type {a_token_value}
%define parse.error custom
%param {Parser& p}
%parse-param {Generator& g}

// An action must run with the next token already read. That of a statement then finds the comment
// closed and the text complete, and none runs for a statement that turns out to be wrong.
%define lr.default-reduction accepting

// These three have numbers that no character and no keyword arrives as.
%token error 2 YIELD 3 PREVAIL 4
%token <text> @TOKENS@

// Most keywords are also names. Where a token could either continue a rule or follow it, a rule
// marked YIELD lets it continue, and one marked PREVAIL ends. Thus a word is taken as the keyword
// wherever both readings are possible. No rule has a precedence unless it says so.
%no-default-prec
%precedence YIELD
%precedence @KEYWORDS@
%precedence IDENTIFIER STRING_LITERAL NUMBER_LITERAL INTEGER_LITERAL HOST_VARIABLE TYPE_SCOPE
%precedence EQUAL WITH_PAREN INDEX_PAREN WITH_TIME WITH_AUTO OTHER_CHARACTER
%precedence '(' ')' '[' '.' ',' '*' '/' '+' '-' '~' '&' '|' '^' ':'
%precedence PREVAIL

%%
