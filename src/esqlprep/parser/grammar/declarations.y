// Declaration sections.

// No empty rule stands for "no declarations", or a mistake in the first one could not be skipped.
declaration_section:
  BEGIN DECLARE SECTION embedded ';' section_end
| BEGIN DECLARE SECTION embedded ';' section_items section_end
;

section_end:
  EXEC_SQL closing_words
| error EXEC_SQL closing_words  { p.Flag(FEAT_VAR_DECL_ERROR_EXECSQL); }
;

// Any other statement is wrong here, but it does end the section.
closing_words: END DECLARE SECTION | error;

section_items: section_item | section_items section_item;

section_item:
  declaration_start declaration  { p.EndDeclaration(); }
| error ';'                      { yyerrok; p.Flag(FEAT_VAR_DECL_ERROR); }
| error ','                      { p.Flag(FEAT_VAR_DECL_ERROR); }
;

declaration_start: %empty  { p.BeginDeclaration(); };

// The forms without ";" are for the parameters of a function.
declaration:
  type_words declarators ';'
| type_words declarators ','
| type_words declarators
| DEFINE IDENTIFIER signed_integer  { pp_declare_define(g, $2, $3); }
;

type_words: type_word | type_words type_word;

type_word:
  TYPE_WORD {
    p.declaration().Add(*$<type_word>1);
    p.Flag($<type_word>1->feature);
  }
| SIZED_TYPE_WORD '(' optional_sizes ')' {
    p.declaration().Add(*$<type_word>1);
    p.declaration().sizes = $3;
    p.Flag($<type_word>1->feature);
  }
;

declarators:
  declarator                  { pp_decl(g, p.declaration(), $1); }
| declarators ',' declarator  { pp_decl(g, p.declaration(), $3); }
;

%type <declarator> declarator shaped_name declared_name;
declarator: shaped_name | shaped_name INITIALIZER  { $$ = $1; $$.initializer = $2; };

shaped_name:
  declared_name
| declared_name '[' optional_sizes ']'  { $$ = $1; $$.subscripted = true; $$.dimensions = $3; }
;

declared_name:
  IDENTIFIER      { $$ = {.name = $1}; }
| '*' IDENTIFIER  { $$ = {.name = $2, .pointer = true}; }
;

%type <sizes> optional_sizes sizes;
%type <integer> size;
optional_sizes: %empty { $$ = {}; } | sizes;
sizes: size { $$ = Sizes().With($1); } | sizes ',' size { $$ = $1.With($3); };
size: signed_integer | IDENTIFIER { $$ = pp_get_define(g, $1); };
