// The statements that become calls of their own.

embedded_statement:
  declaration_section  { p.Flag(FEAT_EMBSTMT_DECLARATIONS); }
| include              { p.Flag(FEAT_EMBSTMT_INCLUDE); }
| whenever             { p.Flag(FEAT_EMBSTMT_WHENEVER); }
| connect              { p.Flag(FEAT_EMBSTMT_CONNECT); }
| connection_statement
| transaction_end
| prepare              { p.Flag(FEAT_EMBSTMT_PREPARE); }
| execute              { p.Flag(FEAT_EMBSTMT_EXECUTE); }
| describe             { p.Flag(FEAT_EMBSTMT_DESCRIBE); }
| drop_statement       { p.Flag(FEAT_EMBSTMT_DROPSTMT); }
| declare_cursor       { p.Flag(FEAT_EMBSTMT_DECLARE); }
| open                 { p.Flag(FEAT_EMBSTMT_OPEN); }
| fetch                { p.Flag(FEAT_EMBSTMT_FETCH); }
| put                  { p.Flag(FEAT_EMBSTMT_PUT); }
| update_cursor        { p.Flag(FEAT_EMBSTMT_UPDATECURSOR); }
| delete_cursor        { p.Flag(FEAT_EMBSTMT_DELETECURSOR); }
| get_data             { p.Flag(FEAT_EMBSTMT_GETDATA); }
| explain              { p.Flag(FEAT_EMBSTMT_EXPLAIN); }
| resume               { p.Flag(FEAT_EMBSTMT_RESUME); }
| close                { p.Flag(FEAT_EMBSTMT_CLOSE); }
| allocate_descriptor  { p.Flag(FEAT_EMBSTMT_ALLOCSQLDA); }
| drop_descriptor      { p.Flag(FEAT_EMBSTMT_DEALLOCSQLDA); }
| get_descriptor       { p.Flag(FEAT_GET_DESCRIPTOR, FEAT_EMBSTMT_GETDESCRIPTOR); }
| set_descriptor       { p.Flag(FEAT_EMBSTMT_SETDESCRIPTOR); }
;

// ---- Operands ----

%type <use> variable variable_and_indicator;
%type <uses> variable_list;
%type <integer> signed_integer integer;
%type <operand> text_operand name_operand integer_operand;

variable: HOST_VARIABLE  { $$ = pp_hostvar(g, $1); };

variable_and_indicator:
  variable
| HOST_VARIABLE HOST_VARIABLE            { $$ = pp_hostvar(g, $1, $2); p.Flag(FEAT_IND_HOST_LIST); }
| HOST_VARIABLE INDICATOR HOST_VARIABLE  { $$ = pp_hostvar(g, $1, $3); p.Flag(FEAT_IND_HOST_LIST); }
;

variable_list:
  variable_and_indicator  { $$ = g.arena.MakeList<a_hostvar_use>(); $$->push_back($1); }
| variable_list ',' variable_and_indicator  { $$ = $1; $$->push_back($3); }
;

integer: INTEGER_LITERAL  { $$ = $<integer>1; };
signed_integer: integer | '-' integer  { $$ = -$2; };

integer_operand:
  signed_integer  { $$ = pp_integer(g, $1); }
| variable        { $$ = pp_integer_spec(g, $1); }
;

text_operand:
  STRING_LITERAL  { $$ = a_string_spec::Text($1); }
| variable        { $$ = pp_string_spec(g, $1); }
;

name_operand: text_operand | name  { $$ = a_string_spec::Text($1); };

// A name of the C program, which SQL's reserved words do not restrict.
%type <text> c_name;
c_name: any_word;

%type <owned_name> owned_operand;
owned_operand:
  name_operand                   { $$ = {{}, $1}; }
| name_operand '.' name_operand  { $$ = {$1, $3}; }
;

%type <statement> statement_name;
statement_name:
  name                       { $$ = pp_statement_spec(g, $1); }
| variable                   { $$ = pp_statement_spec(g, *$1.sym, pp_program(g)); }
| variable IN owned_operand  { $$ = pp_statement_spec(g, *$1.sym, $3); }
;

// ---- Clauses that several statements have ----

%type <source> using_or_into;
%type <clause> using_into optional_using_into from_list;
%type <clauses> clause_pair;
%type <operand> block_clause array_clause;

using_or_into:
  USING  { $$ = Source::kUsing; p.Flag(FEAT_USINGINTO_USING); }
| INTO   { $$ = Source::kInto; p.Flag(FEAT_USINGINTO_INTO); }
;

using_into:
  using_or_into variable_list          { $$ = {$1, {}, *$2}; }
| using_or_into DESCRIPTOR c_name      { $$ = {$1, $3}; p.Flag(FEAT_USING_DESCRIPTOR); }
| using_or_into SQL DESCRIPTOR c_name  { $$ = {$1, $4}; }
;

optional_using_into: %empty { $$ = {}; } | using_into;

clause_pair:
  %empty                          { $$ = {}; }
| using_into optional_using_into  { $$ = {$1, $2}; }
;

from_list: FROM variable_list  { $$ = {Source::kUsing, {}, *$2}; };

block_clause:
  %empty                 { $$ = {}; }
| BLOCK integer_operand  { $$ = $2; p.Flag(FEAT_BLOCK_SPEC); }
;

array_clause: %empty { $$ = {}; } | ARRAY integer_operand { $$ = $2; };

from_word: %empty | FROM  { p.Flag(FEAT_FROM_CURSOR); };

// ---- Directions to the preprocessor ----

include:
  embedded INCLUDE any_word {
    pp_include(g, p.input(), $3);
    p.Flag(find_token($3) == Keyword("sqlca") ? FEAT_INCLUDE_SQLCA : FEAT_INCLUDE_IDENT);
  }
;

whenever: embedded WHENEVER condition action  { pp_set_action(g, $3, $4); };

%type <condition> condition;
condition:
  SQLERROR    { $$ = kSqlError; p.Flag(FEAT_WHENEVER_SQLERROR); }
| SQLWARNING  { $$ = kSqlWarning; }
| NOT FOUND   { $$ = kNotFound; }
| NOTFOUND    { $$ = kNotFound; p.Flag(FEAT_NOTFOUND); }
;

%type <text> action c_label;
action:
  CONTINUE       { $$ = {}; }
| STOP           { $$ = "sqlstop( &sqlca )"; p.Flag(FEAT_WHEN_ACTION_STOP); }
| go_to c_label  { $$ = g.arena.Join({"goto ", $2}); }
| C_BLOCK        { $$ = $1; p.Flag(FEAT_WHEN_ACTION_CBLOCK); }
;

go_to: GOTO | GO TO;
c_label: c_name | HOST_VARIABLE;

// ---- Connections, options and transactions ----

%type <operand> to_server database_name connection_name option_value;
%type <integer> option_scope;
%type <text> sqlca_name;

connect:
  embedded CONNECT to_server database_name connection_name user_word name_operand IDENTIFIED BY
  name_operand {
    pp_connect(g, {.engine = $3, .database = $4, .name = $5, .user = $7, .password = $10});
    p.Flag(FEAT_CONNECT);
  }
| embedded CONNECT USING text_operand  { pp_connect_string(g, $4); p.Flag(FEAT_CONNECT_USING); }
;

to_server: %empty { $$ = {}; } | TO name_operand { $$ = $2; };
connection_name: %empty { $$ = {}; } | AS name_operand { $$ = $2; };
user_word: %empty %prec YIELD | USER;

database_name:
  %empty %prec YIELD     { $$ = {}; }
| DATABASE name_operand  { $$ = $2; p.Flag(FEAT_DATABASE_SPEC); }
;

connection_statement:
  embedded DISCONNECT                   { pp_disconnect(g, {}); }
| embedded DISCONNECT CURRENT           { pp_disconnect(g, {}); }
| embedded DISCONNECT ALL               { pp_disconnect(g, a_string_spec::Text("ALL")); }
| embedded DISCONNECT name_operand      { pp_disconnect(g, $3); }
| SET CONNECTION embedded               { pp_setconnect(g, {}); }
| SET CONNECTION embedded DEFAULT       { pp_setconnect(g, {}); }
| SET CONNECTION embedded name_operand  { pp_setconnect(g, $4); }
| SET embedded SQLCA sqlca_name         { pp_setsqlca(g, $4); p.Flag(FEAT_EPREP_SET_SQLCA); }
| SET option_scope OPTION owned_operand EQUAL option_value {
    pp_setoption(g, $2, $4, $6);
    p.Flag(FEAT_EPREP_SET_OPTION);
  }
| GET embedded OPTION owned_operand optional_using_into {
    pp_getoption(g, $4, $5);
    p.Flag(FEAT_EPREP_GET_OPTION);
  }
;

sqlca_name: %empty { $$ = {}; } | STRING_LITERAL | c_name;

// Whether the setting is temporary. The call has no place for EXISTING.
option_scope:
  embedded                     { $$ = false; }
| EXISTING embedded            { $$ = false; }
| TEMPORARY embedded           { $$ = true; }
| EXISTING TEMPORARY embedded  { $$ = true; }
;

option_value:
  %empty                  { $$ = {}; }
| STRING_LITERAL          { $$ = a_string_spec::Text($1); }
| name                    { $$ = a_string_spec::Text($1); }
| ON                      { $$ = a_string_spec::Text($1); }
| signed_integer          { $$ = pp_integer(g, $1); }
| variable_and_indicator  { $$ = pp_string_spec(g, $1); }
;

transaction_end:
  commit             { pa_transaction_stmt(g, TransactionEnd::kCommit); }
| rollback           { pa_transaction_stmt(g, TransactionEnd::kRollback); }
| prepare_to_commit  { pa_transaction_stmt(g, TransactionEnd::kPrepareToCommit); }
;

// ---- Prepared statements ----

%type <flags> optional_for_clause describe_kind long_names;
%type <integer> with_execute user_types;
%type <describe> prepare_describe describe_what describe_head;
%type <clause> describe_target;
%type <text> described_into;

prepare:
  PREPARE embedded_name statement_name FROM text_operand optional_for_clause prepare_describe
  with_execute {
    pp_prepare(g, *$3, {.text = $5, .flags = $6, .describe = $7, .with_execute = $8 != 0});
    p.Flag(FEAT_PREPARE_FROM);
  }
| PREPARE embedded_name FROM text_operand SETTING statement_name {
    pp_prepare(g, *$6, {.text = $4});
    p.Flag(FEAT_PREPARE_FROM_SETTING);
  }
;

optional_for_clause: %empty { $$ = 0; } | for_clause;

prepare_describe:
  %empty                                      { $$ = {}; }
| DESCRIBE describe_what INTO described_into  { $$ = $2; $$.target = {Source::kInto, $4}; }
;

described_into:
  c_name                 { $$ = $1; p.Flag(FEAT_DESCRIBE_INTO_STRUCTURE); }
| DESCRIPTOR c_name      { $$ = $2; p.Flag(FEAT_USING_DESCRIPTOR); }
| SQL DESCRIPTOR c_name  { $$ = $3; p.Flag(FEAT_DESCRIBE_INTO); }
;

with_execute:
  %empty        { $$ = false; }
| WITH EXECUTE  { $$ = true; p.Flag(FEAT_WITH_EXECUTE); }
;

execute:
  embedded EXECUTE statement_name clause_pair array_clause {
    pp_execute(g, *$3, $4, $5);
    if ($5.absent()) {
      p.Flag($4.first.absent() ? FEAT_EXECUTE_STATEMENT : FEAT_EXECUTE_STATEMENT_USING);
    } else {
      p.Flag($4.first.absent() ? FEAT_EXECUTE_STATEMENT_ARRAY : FEAT_EXECUTE_STATEMENT_USING_ARRAY);
    }
  }
| embedded EXECUTE IMMEDIATE text_operand {
    pp_execute_imm(g, $4);
    p.Flag(FEAT_EXECUTE_IMMEDIATE_STRING);
  }
;

describe:
  describe_head statement_name describe_target {
    $1.target = $3;
    pp_describe(g, *$2, $1);
    p.Flag(FEAT_DESCRIBE_STATEMENT);
  }
| describe_head CURSOR name_operand describe_target {
    $1.target = $4;
    pp_describe_cursor(g, $3, $1);
    p.Flag(FEAT_DESCRIBE_CURSOR);
  }
;

describe_head:
  embedded DESCRIBE user_types describe_what for_word  { $$ = $4; $$.user_types = $3; }
;

for_word: %empty | FOR;

user_types:
  %empty %prec YIELD  { $$ = false; }
| USER TYPES          { $$ = true; p.Flag(FEAT_DESCRIBE_USER_TYPES); }
;

describe_what:
  describe_kind %prec YIELD  { $$ = {$1}; }
| describe_kind LONG NAMES long_names {
    $$ = {$1 | DescribeRequest::kLongNames, $4};
    p.Flag(FEAT_LONG_NAMES);
  }
| describe_kind WITH VARIABLE RESULT {
    $$ = {$1 | DescribeRequest::kVariableResult};
    p.Flag(FEAT_WITH_VARIABLE_RESULT);
  }
;

describe_kind:
  %empty %prec YIELD  { $$ = DescribeRequest::kOutput; }
| OUTPUT              { $$ = DescribeRequest::kOutput; p.Flag(FEAT_DESCRIBE_OUTPUT); }
| SELECT LIST         { $$ = DescribeRequest::kOutput; p.Flag(FEAT_DESCRIBE_SELECT_LIST); }
| INPUT               { $$ = DescribeRequest::kInput; p.Flag(FEAT_DESCRIBE_INPUT); }
| BIND VARIABLES      { $$ = DescribeRequest::kInput; p.Flag(FEAT_DESCRIBE_BIND_VARIABLES); }
| ALL                 { $$ = DescribeRequest::kAll; p.Flag(FEAT_DESCRIBE_ALL); }
;

long_names:
  %empty %prec YIELD          { $$ = DescribeRequest::kColumnName; }
| COLUMN                      { $$ = DescribeRequest::kColumnName; p.Flag(FEAT_LONGNAME_COLUMN); }
| TABLE '.' COLUMN            { $$ = DescribeRequest::kTableName; p.Flag(FEAT_LONGNAME_TABLE); }
| OWNER '.' TABLE '.' COLUMN  { $$ = DescribeRequest::kOwnerName; p.Flag(FEAT_LONGNAME_OWNER); }
;

describe_target:
  using_or_into c_name {
    REJECT_UNLESS($1 == Source::kInto);
    $$ = {$1, $2};
    p.Flag(FEAT_DESCRIBE_INTO_STRUCTURE);
  }
| using_into {
    $$ = $1;
    p.Flag($1.source == Source::kInto ? FEAT_DESCRIBE_INTO : FEAT_DESCRIBE_USING_SQLDA);
  }
;

drop_statement:
  DROP embedded STATEMENT statement_name  { pp_dropstmt(g, *$4); p.Flag(FEAT_DROP_STATEMENT); }
;

// ---- Cursors ----

%type <cursor> cursor_head;
%type <flags> cursor_options cursor_kind cursor_query;

declare_cursor:
  cursor_head cursor_text cursor_query {
    p.EndCursorText(pp_declare_select, $1, $3);
    p.Flag(FEAT_DECLARE_CURSOR_FOR_SELECT);
  }
| cursor_head cursor_text insert {
    p.EndCursorText(pp_declare_insert, $1, $3);
    p.Flag(FEAT_DECLARE_CURSOR_FOR_INSERT);
  }
| cursor_head statement_name optional_for_clause {
    pp_declare_stmt(g, {$1.name, $1.flags | $3}, *$2);
    p.Flag(FEAT_DECLARE_CURSOR_FOR_STATEMENT);
  }
;

cursor_head:
  DECLARE embedded_name name_operand cursor_options CURSOR FOR  { $$ = {$3, $4}; }
| ALLOCATE embedded_name name_operand cursor_options CURSOR FOR {
    $$ = {$3, $4};
    p.Flag(FEAT_ALLOCATE_CURSOR);
  }
;

cursor_text: %empty %prec PREVAIL  { p.BeginCursorText(); };

cursor_query:
  query
| call optional_for_clause  { $$ = $2; }
| error                     { $$ = 0; }
;

cursor_options:
  %empty              { $$ = 0; }
| cursor_kind
| UNIQUE              { $$ = cursor_flag::kUnique; p.Flag(FEAT_UNIQUE_CURSOR); }
| UNIQUE cursor_kind  { $$ = cursor_flag::kUnique | $2; p.Flag(FEAT_UNIQUE_CURSOR); }
;

cursor_kind:
  DYNAMIC SCROLL  { $$ = 0; p.Flag(FEAT_DYNAMIC_SCROLL); }
| SCROLL          { $$ = cursor_flag::kScroll; p.Flag(FEAT_SCROLL); }
| NO SCROLL       { $$ = cursor_flag::kNoScroll; p.Flag(FEAT_NO_SCROLL); }
| SENSITIVE       { $$ = cursor_flag::kSensitive; p.Flag(FEAT_SENSITIVE); }
| INSENSITIVE     { $$ = cursor_flag::kInsensitive; p.Flag(FEAT_INSENSITIVE); }
;

%type <flags> hold_clause;
%type <operand> isolation_clause isolation_level;

open:
  embedded OPEN name_operand optional_using_into hold_clause isolation_clause block_clause {
    pp_open(g, $3, {.input = $4, .flags = $5, .isolation_level = $6, .block = $7});
    p.Flag(FEAT_OPEN_CURSOR);
  }
;

hold_clause: %empty { $$ = cursor_flag::kNoHold; } | WITH HOLD { $$ = 0; };
isolation_clause: %empty { $$ = {}; } | ISOLATION LEVEL isolation_level { $$ = $3; };

isolation_level:
  integer_operand  { $$ = $1; p.Flag(FEAT_ISOLATION_LEVEL_SPEC); }
| SNAPSHOT         { $$ = pp_integer(g, kSnapshot); p.Flag(FEAT_ISOLATION_LEVEL_SNAPSHOT); }
| STATEMENT SNAPSHOT {
    $$ = pp_integer(g, kStatementSnapshot);
    p.Flag(FEAT_ISOLATION_LEVEL_SNAPSHOT_STATEMENT);
  }
| READONLY STATEMENT SNAPSHOT {
    $$ = pp_integer(g, kReadOnlyStatementSnapshot);
    p.Flag(FEAT_ISOLATION_LEVEL_SNAPSHOT_READONLY_STATEMENT);
  }
;

%type <position> position;
%type <orientation> direction;
%type <clause> fetch_target;
%type <source> fetch_using_or_into;
%type <flags> purge fetch_for_update;

fetch:
  embedded FETCH position from_word name_operand fetch_target purge block_clause fetch_for_update
  array_clause {
    pp_fetch(g, $5, $3, {.output = $6, .flags = $7 | $9, .block = $8, .rows = $10});
    p.Flag($10.absent() ? FEAT_EPREP_FETCH_CURSOR : FEAT_EPREP_FETCH_CURSOR_ARRAY);
  }
;

position:
  %empty %prec YIELD  { $$ = {FetchPosition::kRelative, pp_integer(g, 1)}; }
| NEXT   { $$ = {FetchPosition::kRelative, pp_integer(g, 1)}; p.Flag(FEAT_POSITION_NEXT); }
| PRIOR  { $$ = {FetchPosition::kRelative, pp_integer(g, -1)}; p.Flag(FEAT_POSITION_PRIOR); }
| FIRST  { $$ = {FetchPosition::kAbsolute, pp_integer(g, 1)}; p.Flag(FEAT_POSITION_FIRST); }
| LAST   { $$ = {FetchPosition::kAbsolute, pp_integer(g, -1)}; p.Flag(FEAT_POSITION_LAST); }
| direction integer_operand  { $$ = {$1, $2}; p.Flag(FEAT_POSITION_DIRECTION_INTSPEC); }
;

direction:
  ABSOLUTE  { $$ = FetchPosition::kAbsolute; p.Flag(FEAT_DIRECTION_ABSOLUTE); }
| RELATIVE  { $$ = FetchPosition::kRelative; p.Flag(FEAT_DIRECTION_RELATIVE); }
;

// As using_into, but a descriptor here is standard at other levels.
fetch_target:
  %empty                             { $$ = {}; }
| fetch_using_or_into variable_list  { $$ = {$1, {}, *$2}; }
| fetch_using_or_into DESCRIPTOR c_name  { $$ = {$1, $3}; p.Flag(FEAT_FETCH_USING_DESCRIPTOR); }
| fetch_using_or_into SQL DESCRIPTOR c_name {
    $$ = {$1, $4};
    p.Flag(FEAT_FETCH_USING_SQL_DESCRIPTOR);
  }
;

fetch_using_or_into:
  USING  { $$ = Source::kUsing; p.Flag(FEAT_FETCH_USINGINTO_USING); }
| INTO   { $$ = Source::kInto; p.Flag(FEAT_FETCH_USINGINTO_INTO); }
;

purge: %empty { $$ = 0; } | PURGE { $$ = cursor_flag::kPurge; p.Flag(FEAT_PURGE); };

fetch_for_update:
  %empty      { $$ = 0; }
| FOR UPDATE  { $$ = cursor_flag::kFetchForUpdate; p.Flag(FEAT_FETCH_FOR_UPDATE); }
;

put:
  put_words name_operand clause_pair array_clause {
    pp_put(g, $2, $3, $4);
    p.Flag($4.absent() ? FEAT_PUT_CURSOR_USING_SPEC : FEAT_PUT_CURSOR_USING_SPEC_ARRAY);
  }
| put_words name_operand from_list optional_using_into array_clause {
    pp_put(g, $2, {$3, $4}, $5);
    p.Flag($5.absent() ? FEAT_PUT_CURSOR_FROM_HOSTLIST : FEAT_PUT_CURSOR_FROM_HOSTLIST_ARRAY);
  }
;

put_words:
  PUT                             { p.Flag(FEAT_PUT_KWD_PUT); }
| INSERT INTO CURSOR              { p.Flag(FEAT_PUT_KWD_INSERT_INTO_CURSOR); }
| INSERT INTO WITH UPDATE CURSOR  { p.Flag(FEAT_WITH_UPDATE, FEAT_PUT_KWD_INSERT_INTO_CURSOR); }
;

update_cursor:
  UPDATE embedded WHERE CURRENT OF name_operand optional_using_into {
    pp_update_cursor(g, $6, $7);
    p.Flag(FEAT_UPDATE_CURSOR);
  }
| UPDATE embedded WHERE CURRENT OF name_operand from_list {
    pp_update_cursor(g, $6, $7);
    p.Flag(FEAT_UPDATE_CURSOR_FROM);
  }
;

delete_cursor:
  delete_words WHERE CURRENT embedded OF name_operand {
    pp_delete_cursor(g, $6, {});
    p.Flag(FEAT_DELETE_WHERE_CURRENT_OF_CURSOR);
  }
| delete_head WHERE CURRENT embedded OF name_operand {
    pp_delete_cursor(g, $6, $1);
    p.Flag(FEAT_DELETE_TABLE_WHERE_CURRENT_OF_CURSOR);
  }
;

get_data:
  GET embedded DATA from_word name_operand COLUMN integer_operand OFFSET integer_operand textptr
  optional_using_into {
    pp_getdata(g, $5, {.column = $7, .offset = $9, .with_textptr = $10 != 0}, $11);
    p.Flag(FEAT_GET_DATA_FROM_CURSOR);
  }
;

%type <integer> textptr;
textptr: %empty { $$ = false; } | WITH TEXTPTR { $$ = true; p.Flag(FEAT_WITH_TEXT_PTR); };

explain:
  embedded EXPLAIN PLAN FOR CURSOR name_operand optional_using_into {
    pp_explain(g, $6, $7);
    p.Flag(FEAT_EXPLAIN_PLAN);
  }
;

resume: embedded RESUME name_operand  { pp_resume(g, $3); p.Flag(FEAT_RESUME_CURSOR); };
close: embedded CLOSE name_operand  { pp_close(g, $3); p.Flag(FEAT_CLOSE_CURSOR); };

// ---- Descriptors ----

%type <operand> descriptor_size item_value;
%type <items> get_items more_get_items set_items more_set_items;

allocate_descriptor:
  ALLOCATE DESCRIPTOR c_name descriptor_size {
    pp_alloc_sqlda(g, $3, $4);
    p.Flag(FEAT_ALLOCATE_DESCRIPTOR);
  }
;

descriptor_size: %empty { $$ = {}; } | WITH MAX integer_operand { $$ = $3; };

drop_descriptor:
  DEALLOCATE DESCRIPTOR c_name  { pp_dealloc_sqlda(g, $3); p.Flag(FEAT_DEALLOCATE_DESCRIPTOR); }
;

get_descriptor:
  GET DESCRIPTOR c_name variable EQUAL COUNT {
    pp_get_sqlda_count(g, $3, $4);
    p.Flag(FEAT_GET_DESCRIPTOR_HOSTVAR_EQ_COUNT);
  }
| GET DESCRIPTOR c_name VALUE integer_operand get_items {
    pp_get_sqlda_values(g, $3, $5, *$6);
    p.Flag(FEAT_GET_DESCRIPTOR_VALUE);
  }
;

get_items: more_get_items variable EQUAL name  { pp_add_getitem_node(g, *($$ = $1), $4, $2); };
more_get_items: %empty { $$ = g.arena.MakeList<a_descitem_spec>(); } | get_items ',' { $$ = $1; };

set_descriptor:
  SET DESCRIPTOR c_name COUNT EQUAL integer_operand {
    pp_set_sqlda_count(g, $3, $6);
    p.Flag(FEAT_SET_DESCRIPTOR_COUNT_EQ_INT);
  }
| SET DESCRIPTOR c_name VALUE integer_operand set_items {
    pp_set_sqlda_values(g, $3, $5, *$6);
    p.Flag(FEAT_SET_DESCRIPTOR);
  }
;

set_items: more_set_items name EQUAL item_value  { pp_add_setitem_node(g, *($$ = $1), $2, $4); };
more_set_items: %empty { $$ = g.arena.MakeList<a_descitem_spec>(); } | set_items ',' { $$ = $1; };

item_value:
  signed_integer  { $$ = pp_integer(g, $1); }
| variable        { $$ = a_string_spec::Variable($1); }
;
