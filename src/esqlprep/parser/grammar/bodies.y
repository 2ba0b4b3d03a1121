// Compound statements and what stands in them. All of it is text for the server, even a statement
// that would be an embedded one on its own.

compound: BEGIN atomicity body handlers END | BEGIN body handlers END;
atomicity: ATOMIC | NOT ATOMIC;

// The last statement needs no ";".
body: %empty | body_statements;

body_statements:
  body_statement
| body_statements INNER_SEMICOLON
| body_statements INNER_SEMICOLON body_statement
;

handlers: %empty | EXCEPTION when_branches  { p.Flag(FEAT_EXCEPTION_HANDLER); };
when_branches: when_branch | when_branches when_branch;
when_branch: WHEN expressions THEN body;

body_statement:
  plain_body_statement
| query
| loop
| labelled_statement
| name ':' goto_target  { p.Flag(FEAT_TSQL_CONTROL); }
| call_target EQUAL call into_clause  { p.Flag(FEAT_CALL_RESULT); }
;

goto_target: %empty | single_statement | conditional | query;
call_target: name | host_reference;

// Those that begin with a word that cannot continue an expression.
plain_body_statement: single_statement | branching;

single_statement:
  data_change
| simple_statement
| other_statement
| local_declaration
| commit
| rollback
| prepare_to_commit
| delete_head WHERE CURRENT OF cursor_name
| cursor_verb run
| EXECUTE run
| DISCONNECT optional_run
| SET CONNECTION optional_run
| SET OPTION run
| SET option_words OPTION run
| LEAVE name
| CONTINUE | CONTINUE name
| RETURN | RETURN expression
| BREAK      { p.Flag(FEAT_TSQL_CONTROL); }
| GOTO name  { p.Flag(FEAT_TSQL_CONTROL); }
;

cursor_verb: OPEN | FETCH | CLOSE | DEALLOCATE | RESUME | PUT;
option_words: TEMPORARY | EXISTING | EXISTING TEMPORARY;

local_declaration:
  DECLARE local_variables
| DECLARE name EXCEPTION FOR SQLSTATE value_word STRING_LITERAL
| DECLARE name cursor_options CURSOR cursor_source
;

local_variables: typed_names | local_variables ',' typed_names;
typed_names: declared_names data_type null_clause initial_value;
declared_names: name %prec YIELD | declared_names ',' name;
null_clause: %empty | not_word NULL;
initial_value: %empty | DEFAULT expression | EQUAL expression;
value_word: %empty | VALUE;
cursor_source: FOR query | FOR call | FOR name | USING name;

// ---- Control ----

control_statement: branching | loop;

labelled_statement:
  name ':' labelled
| name ':' labelled name
;

labelled: compound | loop;

branching: compound | conditional;

conditional:
  BEGIN TRY body END TRY BEGIN CATCH body END CATCH  { p.Flag(FEAT_TRY_CATCH); }
| IF expression THEN body else_branches end_if
| CASE when_branches else_branch END_CASE
| CASE expression when_branches else_branch END_CASE
| IF expression governed %prec YIELD    { p.Flag(FEAT_TSQL_CONTROL); }
| IF expression governed ELSE governed  { p.Flag(FEAT_TSQL_CONTROL); }
| WHILE expression governed             { p.Flag(FEAT_TSQL_CONTROL); }
;

// Left-recursive, so that a long chain of ELSEIF does not fill the parser's stack.
else_branches: elseif_branches else_branch;
elseif_branches: %empty | elseif_branches ELSEIF expression THEN body;
else_branch: %empty | ELSE body;
governed: plain_body_statement | select;

loop:
  LOOP body END LOOP
| WHILE expression LOOP body END LOOP
| FOR name AS name cursor_options CURSOR cursor_source DO body END FOR
;

// ---- Statements that are the same within a body and on their own ----

commit: COMMIT | COMMIT WORK;
rollback: ROLLBACK | ROLLBACK WORK;

prepare_to_commit:
  PREPARE TO COMMIT    { p.Flag(FEAT_PREPARE_TO_COMMIT); }
| PREPARE TRANSACTION  { p.Flag(FEAT_PREPARE_TO_COMMIT); }
;

simple_statement:
  SAVEPOINT optional_name
| RELEASE SAVEPOINT optional_name
| rollback TO SAVEPOINT optional_name
| named_transaction  { p.Flag(FEAT_NAMED_TRANSACTION); }
| CHECKPOINT         { p.Flag(FEAT_CHECKPOINT); }
| SET assignments
| SET IDENTIFIER setting                  { p.Flag(FEAT_TSQL_SET); }
| SET TRANSACTION ISOLATION LEVEL setting
| SIGNAL name | SIGNAL SQLSTATE run
| RESIGNAL optional_run
| MESSAGE expressions message_options     { p.Flag(FEAT_MESSAGE); }
| PRINT expressions                       { p.Flag(FEAT_MESSAGE); }
| RAISERROR run                           { p.Flag(FEAT_MESSAGE); }
| WAITFOR waiting run                     { p.Flag(FEAT_WAITFOR); }
| EXEC run                                { p.Flag(FEAT_TSQL_CONTROL); }
;

optional_name: %empty | name | STRING_LITERAL | HOST_VARIABLE;

named_transaction:
  transaction_verb_and_word optional_name
| ROLLBACK SUBTRANSACTION optional_name
| ROLLBACK TRIGGER optional_run
| BEGIN SNAPSHOT
;

transaction_verb_and_word:
  BEGIN TRANSACTION | COMMIT TRANSACTION | ROLLBACK TRANSACTION | SAVE TRANSACTION
;

setting: ON | STRING_LITERAL | INTEGER_LITERAL | setting_words;
setting_words: name | setting_words name;
waiting: DELAY | TIME;
message_options: %empty | message_word run | IMMEDIATE;
message_word: TYPE | TO | FOR | DEBUG;
