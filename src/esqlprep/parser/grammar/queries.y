// Queries. Their value is the cursor flags of their FOR clause.

%type <flags> query parenthesized_query bare_query query_clauses query_clause;
%type <flags> for_clause concurrency;

query: bare_query | parenthesized_query;

parenthesized_query:
  '(' bare_query ')'           { $$ = $2; }
| '(' parenthesized_query ')'  { $$ = $2; }
;

bare_query:
  simple_query                          { $$ = 0; }
| query_term query_clauses              { $$ = $2; }
| with_clause query_term                { $$ = 0; }
| with_clause query_term query_clauses  { $$ = $3; }
;

query_term: simple_query | parenthesized_query;

simple_query:
  select  { p.Flag(FEAT_SELECT); }
| query_term set_operator set_quantifier set_operand  { p.Flag(FEAT_QUERY_UNION); }
;

set_operand: select | parenthesized_query;
set_operator: UNION | EXCEPT | INTERSECT;
set_quantifier: %empty | ALL | DISTINCT;

with_clause: WITH common_tables | WITH RECURSIVE common_tables;
common_tables: common_table | common_tables ',' common_table;

common_table:
  sql_name AS parenthesized_query
| sql_name column_list AS parenthesized_query
;

// ---- SELECT ----

select: SELECT set_quantifier selection select_into from_clause where_clause group_clause
        having_clause window_clause;

// Spelt out, so that FIRST, TOP and START can also be the first column's name.
selection:
  select_list
| FIRST select_list                                 { p.Flag(FEAT_CURSOR_RANGE_FIRST); }
| TOP row_count select_list                         { p.Flag(FEAT_CURSOR_RANGE_TOP); }
| TOP row_count START AT row_count select_list      { p.Flag(FEAT_CURSOR_RANGE_TOP); }
;

row_count: INTEGER_LITERAL | host_reference | IDENTIFIER | ALL | '(' expression ')';

select_list: select_item | select_list ',' select_item;

select_item:
  '*'  { p.Flag(FEAT_SELECT_STAR); }
| expression
| expression bare_alias
| expression STRING_LITERAL
| expression AS any_name
| expression AS STRING_LITERAL
;

// A query into variables of the connection or into a table gives the program no row.
select_into:
  into_clause
| INTO qualified_names                       { p.MarkRowless(); }
| INTO VARIABLE qualified_names              { p.MarkRowless(); }
| INTO TABLE qualified_name                  { p.MarkRowless(); p.Flag(FEAT_SELECT_INTO_TABLE); }
| INTO LOCAL TEMPORARY TABLE qualified_name  { p.MarkRowless(); p.Flag(FEAT_SELECT_INTO_TABLE); }
;

into_clause: %empty | INTO host_references;
host_references: host_reference | host_references ',' host_reference;

from_clause: %empty | FROM table_list;
where_clause: %empty | WHERE expression;
having_clause: %empty | HAVING expression;

group_clause:
  %empty
| GROUP BY groupings
| GROUP BY groupings WITH_CUBE    { p.Flag(FEAT_GROUP_BY_WITH); }
| GROUP BY groupings WITH_ROLLUP  { p.Flag(FEAT_GROUP_BY_WITH); }
;

groupings: grouping | groupings ',' grouping;

grouping:
  expression
| '(' ')'
| ROLLUP '(' groupings ')'
| CUBE '(' groupings ')'
| GROUPING SETS '(' groupings ')'
;

window_clause: %empty | WINDOW named_windows;
named_windows: sql_name AS window | named_windows ',' sql_name AS window;

window: '(' window_parts ')' | '(' sql_name window_parts ')';
window_parts: partition_clause optional_order_clause frame_clause;
// ROWS or RANGE as a window's first word begins the frame, and is not the name of another window.
partition_clause: %empty %prec PREVAIL | PARTITION BY expressions;
frame_clause: %empty | frame_unit frame_bound | frame_unit BETWEEN frame_bound AND frame_bound;
frame_unit: ROWS | RANGE;

// UNBOUNDED passes as a value, and CURRENT ROW as a special one.
frame_bound: value PRECEDING | value FOLLOWING | CURRENT ROW;

// ---- What follows a whole query ----

query_clauses: query_clause | query_clauses query_clause  { $$ = $1 | $2; };

query_clause:
  order_clause                       { $$ = 0; }
| for_clause
| FOR XML document_options           { $$ = 0; p.Flag(FEAT_FOR_XML); }
| FOR JSON document_options          { $$ = 0; p.Flag(FEAT_FOR_JSON); }
| LIMIT value                        { $$ = 0; p.Flag(FEAT_LIMIT); }
| LIMIT value limit_separator value  { $$ = 0; p.Flag(FEAT_LIMIT); }
| option_clause                      { $$ = 0; }
;

document_options: name | document_options ',' name;
limit_separator: ',' | OFFSET;
option_clause: OPTION parenthesized_run  { p.Flag(FEAT_QUERY_OPTIONS); };

optional_order_clause: %empty | order_clause;
order_clause: ORDER BY sort_keys;
sort_keys: sort_key | sort_keys ',' sort_key;
sort_key: expression sort_direction null_order;
sort_direction: %empty | ASC | DESC;
null_order: %empty | NULLS FIRST | NULLS LAST;

for_clause:
  FOR READ ONLY {
    $$ = cursor_flag::kReadOnly;
    p.Flag(p.in_cursor() ? FEAT_CURSOR_FOR_READ_ONLY : FEAT_FOR_READ_ONLY);
  }
| FOR UPDATE {
    $$ = cursor_flag::kForUpdate;
    p.Flag(p.in_cursor() ? FEAT_CURSOR_FOR_UPDATE : FEAT_FOR_UPDATE);
  }
| FOR UPDATE OF %prec YIELD  { $$ = cursor_flag::kForUpdate; p.Flag(FEAT_CURSOR_FOR_UPDATE_OF); }
| FOR UPDATE OF qualified_names {
    $$ = cursor_flag::kForUpdate;
    p.Flag(FEAT_CURSOR_FOR_UPDATE_OF_COLS);
  }
| FOR UPDATE BY concurrency {
    $$ = cursor_flag::kForUpdate | $4;
    p.Flag(FEAT_CURSOR_FOR_UPDATE_CONCURRENCY);
  }
;

concurrency:
  VALUES     { $$ = cursor_flag::kByValues; p.Flag(FEAT_CURSOR_CONCURRENCY_VALUES); }
| TIMESTAMP  { $$ = cursor_flag::kByTimestamp; p.Flag(FEAT_CURSOR_CONCURRENCY_TIMESTAMP); }
| LOCK       { $$ = cursor_flag::kByLock; p.Flag(FEAT_CURSOR_CONCURRENCY_LOCK); }
;

// ---- Tables and joins ----

table_list: table_expression | table_list ',' table_expression;
table_expression: table | join;

// The conditions of nested joins follow one another at the end.
join:
  table_expression join_operator table
| join ON expression
| join USING column_list
;

join_operator:
  join_type JOIN
| NATURAL join_type JOIN
| KEY join_type JOIN  { p.Flag(FEAT_KEY_JOIN); }
| CROSS JOIN
| CROSS APPLY         { p.Flag(FEAT_APPLY); }
| OUTER APPLY         { p.Flag(FEAT_APPLY); }
;

join_type: %empty | INNER | LEFT outer_word | RIGHT outer_word | FULL outer_word;
outer_word: %empty | OUTER;

table:
  qualified_name optional_correlation table_hints
| qualified_name '(' arguments ')' result_columns optional_correlation
| parenthesized_query correlation
| '(' table_list ')'
| LATERAL parenthesized_query correlation
| LATERAL '(' table_list ')' correlation
| OPENSTRING parenthesized_run result_columns OPTION parenthesized_run correlation {
    p.Flag(FEAT_OPENSTRING);
  }
| OPENSTRING parenthesized_run result_columns correlation  { p.Flag(FEAT_OPENSTRING); }
| '(' row_change ')' REFERENCING parenthesized_run         { p.Flag(FEAT_DML_DERIVED_TABLE); }
;

result_columns: %empty | with_paren enclosed_run ')' | WITH TABLE qualified_name | WITH_ORDINALITY;
with_paren: WITH_PAREN | WITH '(';
index_paren: INDEX_PAREN | INDEX '(';

optional_correlation: %empty | correlation;
correlation: table_alias | table_alias column_list;
table_alias: bare_alias | AS any_name;

table_hints: no_hints | table_hints hint_clause  { p.Flag(FEAT_TABLE_HINT); };
no_hints: %empty  { p.table_hint() = {}; };

hint_clause:
  with_paren hint_list ')'
| FORCE index_paren index_names ')'  { REJECT_UNLESS(p.table_hint().Add(TableHint::kIndexChoice)); }
| HOLDLOCK                           { REJECT_UNLESS(p.table_hint().Add($1)); }
| NOHOLDLOCK                         { REJECT_UNLESS(p.table_hint().Add($1)); }
;

hint_list: hint | hint_list ',' hint;

hint:
  name                              { REJECT_UNLESS(p.table_hint().Add($1)); }
| index_choice                      { REJECT_UNLESS(p.table_hint().Add(TableHint::kIndexChoice)); }
| INDEX ONLY on_or_off              { REJECT_UNLESS(p.table_hint().Add(TableHint::kIndexOnly)); }
| PARALLEL '(' INTEGER_LITERAL ')'  { REJECT_UNLESS(p.table_hint().Add(TableHint::kParallel)); }
;

index_choice: index_paren index_names ')' | NO INDEX | CLUSTERED INDEX;
index_names: index_name | index_names ',' index_name;
index_name: sql_name | PRIMARY KEY sql_name | FOREIGN KEY sql_name;
on_or_off: ON | OFF;
