// Expressions. A condition is one too: which is wanted where is for the server to say. As nothing
// is computed here, the operators of one rule need no order among themselves.

expressions: expression | expressions ',' expression;

expression: negation | expression AND negation | expression OR negation;
negation: truth_test | NOT negation;
truth_test: predicate | truth_test IS not_word test;
not_word: %empty | NOT;

test:
  NULL | TRUE | FALSE | UNKNOWN | DISTINCT FROM value | OF parenthesized_run
| OF TYPE parenthesized_run
;

predicate:
  value
| value comparison value
| value comparison quantifier parenthesized
| value not_word BETWEEN value AND value
| value not_word IN parenthesized
| value not_word pattern_operator value
| value not_word pattern_operator value ESCAPE value
| EXISTS parenthesized_query
| CONTAINS '(' expressions ')'
| UPDATE '(' sql_name ')'  { p.Flag(FEAT_TSQL_CONTROL); }
;

comparison:
  EQUAL | NOT_EQUAL | LESS_THAN | GREATER_THAN | LESS_OR_EQUAL | GREATER_OR_EQUAL
| DOUBLE_EQUAL      { p.Flag(FEAT_TSQL_COMPARISON); }
| '!' LESS_THAN     { p.Flag(FEAT_TSQL_COMPARISON); }
| '!' GREATER_THAN  { p.Flag(FEAT_TSQL_COMPARISON); }
| '*' EQUAL         { p.Flag(FEAT_TSQL_OUTER_JOIN); }
| EQUAL '*'         { p.Flag(FEAT_TSQL_OUTER_JOIN); }
;

quantifier: ALL | ANY | SOME;
pattern_operator: LIKE | SIMILAR TO | REGEXP  { p.Flag(FEAT_REGEXP); };

value:
  factor
| value '*' factor
| value arithmetic_operator factor
| value bit_operator factor  { p.Flag(FEAT_BIT_OPERATOR); }
;

arithmetic_operator: '+' | '-' | '/' | CONCATENATE;
bit_operator: '&' | '|' | '^';

factor:
  primary
| '+' factor
| '-' factor
| '~' factor  { p.Flag(FEAT_BIT_OPERATOR); }
;

primary:
  literal
| host_reference
| qualified_name
| qualified_name '.' '*'
| selectable
| case_expression
| IF expression THEN expression else_value end_if  { p.Flag(FEAT_IF_EXPRESSION); }
| special_value
| NULL
| DEFAULT
;

// What a field, a method or a subscript can follow.
selectable:
  parenthesized
| function_call
| selectable '.' any_name
| selectable '.' any_name '(' arguments ')'
| selectable subscript
| qualified_name subscript
;

subscript: '[' '[' expression ']' ']';
parenthesized: '(' expressions ')' | parenthesized_query %prec YIELD;

// A word before a string gives its type, as in N'text' and DATE '2001-02-03'.
literal:
  INTEGER_LITERAL
| NUMBER_LITERAL
| STRING_LITERAL
| IDENTIFIER STRING_LITERAL
| DATE STRING_LITERAL
| TIME STRING_LITERAL
| TIMESTAMP STRING_LITERAL
;

// The token builder binds these, so that it makes no difference whether a rule accepts them.
host_reference:
  HOST_VARIABLE %prec YIELD
| HOST_VARIABLE HOST_VARIABLE
| HOST_VARIABLE INDICATOR HOST_VARIABLE
;

special_value:
  CURRENT DATE | CURRENT TIME | CURRENT TIMESTAMP | CURRENT USER
| CURRENT dialect_current  { p.Flag(FEAT_SPECIAL_VALUE); }
| LAST USER                { p.Flag(FEAT_SPECIAL_VALUE); }
| UTC TIMESTAMP            { p.Flag(FEAT_SPECIAL_VALUE); }
;

dialect_current: DATABASE | PUBLISHER | REMOTE USER | UTC TIMESTAMP;

case_expression:
  CASE when_values else_value end_case
| CASE expression when_values else_value end_case
;

when_values: when_value | when_values when_value;
when_value: WHEN expression THEN expression;
else_value: %empty | ELSE expression;
end_case: END | END_CASE;
end_if: ENDIF | END IF;

// ---- Functions. The value of an argument list is its length. ----

%type <integer> arguments argument_list argument;
%type <owned_name> function_name;

function_call:
  function_name '(' arguments ')' within_group over_clause  { p.CheckCall($1, $3); }
| CAST '(' expression AS data_type ')'
| TREAT '(' expression AS data_type ')'
| CONVERT '(' data_type ',' expressions ')'  { p.Flag(FEAT_CONVERT); }
| ARRAY '(' bare_query ')'
| ARRAY '(' ')'                { p.CheckCall({{}, a_string_spec::Text($1)}, 0); }
| ARRAY '(' argument_list ')'  { p.CheckCall({{}, a_string_spec::Text($1)}, $3); }
| TYPE_SCOPE any_name '(' arguments ')'
| NEW IDENTIFIER '(' arguments ')'
;

function_name:
  qualified_name
| LEFT   { $$ = {{}, a_string_spec::Text($1)}; }
| RIGHT  { $$ = {{}, a_string_spec::Text($1)}; }
;

arguments:
  %empty                                                     { $$ = 0; }
| '*'                                                        { $$ = 0; }
| argument_list null_treatment optional_order_clause         { $$ = $1; }
| argument_quantifier argument_list optional_order_clause    { $$ = $2; }
;

argument_quantifier: ALL | DISTINCT;
null_treatment: %empty | IGNORE NULLS | RESPECT NULLS;
argument_list: argument | argument_list ',' argument  { $$ = $1 + $3; };

argument:
  expression                          { $$ = 1; }
| expression AS any_name              { $$ = 1; }
| NAME IDENTIFIER                     { $$ = 1; }
| NAME STRING_LITERAL                 { $$ = 1; }
| value EQUAL GREATER_THAN expression { $$ = 1; }
| expression FROM value               { $$ = 2; }
| expression FROM value FOR value     { $$ = 3; }
;

within_group: %empty | WITHIN GROUP '(' order_clause ')';
over_clause: %empty | OVER window | OVER sql_name;

// Such as "unsigned int", "char(10 char)" and "timestamp with time zone".
data_type: type_name | data_type type_name | data_type parenthesized_run;
type_name: name | WITH_TIME | OF;
