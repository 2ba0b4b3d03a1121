// INSERT, UPDATE, DELETE, MERGE and CALL.

data_change: row_change | call into_clause;
row_change: insert | update | delete | merge;

call: CALL qualified_name | CALL qualified_name '(' arguments ')';

// ---- INSERT ----

// The value is the flags of the FOR clause, which it can have as the statement of a cursor.
%type <flags> insert insert_source insert_rows;

insert:
  insert_table insert_source              { $$ = $2; }
| insert_table column_list insert_source  { $$ = $3; }
| insert_table '(' ')' insert_source      { $$ = $4; }
;

insert_table: INSERT INTO qualified_name | INSERT qualified_name;
insert_source: insert_rows | insert_option insert_source  { $$ = $2; };

insert_option:
  ON EXISTING existing_action                   { p.Flag(FEAT_INSERT_ON_EXISTING); }
| WITH_AUTO NAME                                { p.Flag(FEAT_WITH_AUTO_NAME); }
| LOCATION STRING_LITERAL                       { p.Flag(FEAT_INSERT_LOCATION); }
| ENCRYPTED PASSWORD | PACKETSIZE INTEGER_LITERAL
;

existing_action: ERROR | SKIP | UPDATE | UPDATE DEFAULTS on_or_off;

// The query for another server is a string, or stands in braces.
insert_rows:
  query
| VALUES value_rows optional_option_clause optional_for_clause  { $$ = $4; }
| DEFAULT VALUES optional_option_clause                         { $$ = 0; }
| STRING_LITERAL                                                { $$ = 0; }
| '{' query '}'                                                 { $$ = 0; }
;

value_rows: value_row | value_rows ',' value_row;
value_row: '(' expressions ')' | '(' ')';
optional_option_clause: %empty %prec YIELD | option_clause;

// ---- UPDATE and DELETE ----

update:
  UPDATE updated_rows
| UPDATE FIRST updated_rows       { p.Flag(FEAT_CURSOR_RANGE_FIRST); }
| UPDATE top_clause updated_rows
;

updated_rows:
  table_list SET assignments joined_tables verify_clause chosen_rows
| table_list SET assignments joined_tables verify_clause WHERE CURRENT OF cursor_name {
    p.Flag(FEAT_EPREP_UPDATE_WHERE_CURRENT_OF);
  }
;

assignments: assignment | assignments ',' assignment;
assignment: qualified_name EQUAL expression | column_list EQUAL parenthesized;
verify_clause: %empty | VERIFY column_list VALUES value_row  { p.Flag(FEAT_UPDATE_VERIFY); };

top_clause:
  TOP row_count %prec YIELD         { p.Flag(FEAT_CURSOR_RANGE_TOP); }
| TOP row_count START AT row_count  { p.Flag(FEAT_CURSOR_RANGE_TOP); }
;

joined_tables: %empty | FROM table_list  { p.Flag(FEAT_DML_FROM); };
chosen_rows: where_clause change_order optional_option_clause;
change_order: %empty | order_clause  { p.Flag(FEAT_DML_ORDER_BY); };
cursor_name: name | STRING_LITERAL | HOST_VARIABLE;

delete: delete_head chosen_rows;

%type <owned_name> delete_head;
delete_head: delete_words qualified_name optional_alias table_hints joined_tables  { $$ = $2; };

delete_words: DELETE row_range | DELETE row_range FROM;
row_range: %empty %prec YIELD | FIRST { p.Flag(FEAT_CURSOR_RANGE_FIRST); } | top_clause;
optional_alias: %empty | table_alias;

// ---- MERGE ----

merge:
  merge_target USING merge_source ON merge_condition merge_branches optional_option_clause {
    p.Flag(FEAT_MERGE_ANSI);
  }
;

merge_target: MERGE merged_table | MERGE INTO merged_table;

merged_table:
  qualified_name optional_correlation
| qualified_name column_list
| parenthesized_query correlation
;

merge_source: table | WITH_AUTO NAME table  { p.Flag(FEAT_WITH_AUTO_NAME); };
merge_condition: expression | PRIMARY KEY  { p.Flag(FEAT_MERGE_EXTENSION); };
merge_branches: merge_branch | merge_branches merge_branch;

merge_branch:
  WHEN not_word MATCHED THEN merge_action
| WHEN not_word MATCHED AND expression THEN merge_action
;

merge_action:
  UPDATE SET assignments
| INSERT VALUES value_row
| INSERT column_list VALUES value_row
| DELETE
| dialect_merge_action  { p.Flag(FEAT_MERGE_EXTENSION); }
;

dialect_merge_action:
  UPDATE | UPDATE DEFAULTS on_or_off | INSERT | SKIP | RAISERROR | RAISERROR INTEGER_LITERAL
;
