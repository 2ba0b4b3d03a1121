// Names. A keyword that no rule uses reaches the parser as an IDENTIFIER.

%type <text> name bare_alias sql_name any_word any_name;
%type <text> plain_word clause_word reserved_word loose_reserved_word;
%type <owned_name> qualified_name;

name: bare_alias | clause_word;
bare_alias: IDENTIFIER %prec YIELD | plain_word;
any_word: name | reserved_word;

// Within the text for the server, a name may also stand in square brackets.
sql_name: name | '[' bracketed_words ']'  { $$ = {}; p.Flag(FEAT_BRACKETED_NAME); };
bracketed_words: bracketed_word | bracketed_words bracketed_word;
bracketed_word: any_word | INTEGER_LITERAL | NUMBER_LITERAL | '-' | '.' | '/';

// Where nothing but a name can stand, even a reserved word is one.
any_name: sql_name | reserved_word;

// The value has the last two parts.
qualified_name:
  sql_name                     { $$ = {{}, a_string_spec::Text($1)}; }
| qualified_name '.' any_name  { $$ = {$1.name, a_string_spec::Text($3)}; }
;

qualified_names: qualified_name | qualified_names ',' qualified_name;
column_list: '(' qualified_names ')';

// The words that give queries and blocks their shape.
reserved_word: loose_reserved_word | BEGIN | CASE | END;

loose_reserved_word:
  ALL | AND | ANY | AS | BETWEEN | CROSS | CURRENT | CURSOR | DEFAULT | DELETE | DISTINCT | DO
| ELSE | ELSEIF | ENDIF | EXCEPT | EXCEPTION | EXISTS | FOR | FROM | FULL | GROUP | HAVING | IF | IN
| INNER | INSERT | INTERSECT | INTO | IS | JOIN | LEFT | LIKE | NATURAL | NOT | NULL | OF | ON
| OPTION | OR | ORDER | OUTER | RIGHT | SELECT | SET | SOME | TABLE | THEN | TO | UNION | UPDATE
| USING | VALUES | WHEN | WHERE | WITH
;

// These can follow a table or an expression, so as an alias they need AS before them.
clause_word:
  ESCAPE | FORCE | HOLDLOCK | INDICATOR | KEY | LIMIT | NOHOLDLOCK | OVER | REGEXP | SIMILAR
| VERIFY | WINDOW | WITHIN
;

plain_word: @PLAIN_WORDS@;
