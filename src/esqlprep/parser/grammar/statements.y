// The program as a series of statements, of which the parser sees nothing but the SQL. Each is
// started ahead of its EXEC SQL, since no action runs behind that if the next token is wrong.

program:
  %empty                          { p.pp_start_instr(); }
| program EXEC_SQL statement ';'  { p.pp_end_instr(); p.pp_start_instr(); yyerrok; }
;

// After a mistake, the tokens up to the statement's own ";" are skipped. They are still part of its
// text, with their host variables.
statement:
  embedded_statement  { g.output.LineInfo(); }
| general_statement   { p.SendAsText(); g.output.LineInfo(); }
| error               { p.SendAsText(); g.output.LineInfo(); }
;

// Marks the point from which the statement can only be an embedded one. Each stands before a word
// that shows this, or else before a name, if that is not a word that shows the opposite.
embedded: %empty %prec PREVAIL  { p.MarkEmbedded(); };
embedded_name: %empty %prec YIELD  { p.MarkEmbedded(); };

general_statement:
  single_row query
| data_change
| host_reference EQUAL call into_clause  { p.Flag(FEAT_CALL_RESULT); }
| control_statement
| labelled_statement
| simple_statement
| outermost_definition
;

single_row: %empty  { p.MarkQuery(); };

// With no body around it, an END IF can only be that of an expression.
outermost_definition:
  other_statement
| outermost_definition END IF optional_run
| outermost_definition END IF punctuation optional_run
;
