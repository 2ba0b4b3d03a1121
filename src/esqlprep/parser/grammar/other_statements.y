// The statements that are known by their leading words alone. The rest of each is a run of tokens,
// of which only the nesting is checked, and any body that it has.

other_statement:
  definition_verb object run   { p.Flag($2); }
| CREATE OR REPLACE object run { p.Flag(FEAT_OR_REPLACE, $4); }
| definition_verb DATABASE database_clauses %prec YIELD  { p.Flag(FEAT_DIALECT_OBJECT); }
| DECLARE LOCAL TEMPORARY TABLE run
| privilege_verb run           { p.Flag(FEAT_GRANT); }
| leading_words optional_run   { p.Flag($1); }
| BEGIN PARALLEL VQ body END PARALLEL VQ  { p.Flag(FEAT_ADMINISTRATION); }
;

definition_verb: CREATE | ALTER | DROP;
privilege_verb: GRANT | REVOKE;

%type <feature> object leading_words;
object:
  standard_object  { $$ = FEAT_STANDARD_OBJECT; }
| dialect_object   { $$ = FEAT_DIALECT_OBJECT; }
;

standard_object:
  TABLE | temporary_scope TEMPORARY TABLE | VIEW | SCHEMA | DOMAIN | FUNCTION | PROCEDURE | TRIGGER
| SEQUENCE | ROLE
;

temporary_scope: GLOBAL | LOCAL;

// The identifier behind SPATIAL is REFERENCE, which is no keyword.
dialect_object:
  EXISTING TABLE | MATERIALIZED VIEW | index | TEXT CONFIGURATION | DATATYPE | AGGREGATE FUNCTION
| TEMPORARY FUNCTION | TEMPORARY PROCEDURE | EVENT | SPATIAL IDENTIFIER SYSTEM
| SPATIAL UNIT OF MEASURE | MESSAGE | VARIABLE | CONNECTION
// Security
| USER | LOGIN POLICY | LDAP SERVER | CERTIFICATE | EXTERNLOGIN
// Databases and servers
| ENCRYPTED stored_object | DECRYPTED stored_object | DBSPACE | CHECKPOINTLOG | SERVER
| EXTERNAL ENVIRONMENT | SERVICE | MIRROR SERVER | MULTIPLEX | LOGICAL SERVER | LS POLICY
| REMOTE CONNECTION
// Replication and synchronization
| PUBLICATION | SUBSCRIPTION | SYNCHRONIZATION | SYNCHRONIZATION_PROFILE | REMOTE TYPE
| REMOTE MESSAGE TYPE
;

// CASE is a clause here, as in CASE RESPECT, and has no END.
database_clauses: loose_word | database_clauses database_clause_word;
database_clause_word: loose_word | punctuation | group | CASE;

stored_object: DATABASE | TABLE DATABASE | FILE;
index: INDEX | index_kind index;

index_kind:
  UNIQUE | CLUSTERED | NONCLUSTERED | VIRTUAL | JOIN | TEXT | CMP | HG | HNG | LF | WD | DATE | TIME
| DTTM
;

leading_words:
  TRUNCATE TABLE           { $$ = FEAT_TRUNCATE_TABLE; }
| bulk_data_words          { $$ = FEAT_BULK_DATA; }
| LOCK lockable            { $$ = FEAT_LOCK; }
| maintenance_words        { $$ = FEAT_MAINTENANCE; }
| administration_words     { $$ = FEAT_ADMINISTRATION; }
| replication_words        { $$ = FEAT_REPLICATION; }
| session_words            { $$ = FEAT_SESSION; }
| SET SESSION AUTHORIZATION  { $$ = FEAT_GENERIC; }
;

lockable: TABLE | MATERIALIZED VIEW | DBSPACE | FEATURE;

bulk_data_words:
  LOAD TABLE | LOAD INTO | LOAD STATISTICS | UNLOAD TABLE | UNLOAD FROM | UNLOAD MATERIALIZED VIEW
| UNLOAD SELECT | UNLOAD SELECT punctuation | UNLOAD WITH | UNLOAD parenthesized_run | READTEXT
| WRITETEXT | TRUNCATE MATERIALIZED VIEW | TRUNCATE TEXT INDEX
;

maintenance_words:
  REFRESH MATERIALIZED VIEW | REFRESH TEXT INDEX | REORGANIZE TABLE | REORGANIZE MATERIALIZED VIEW
| definition_verb STATISTICS | COMMENT ON | TRIGGER EVENT | VALIDATE
;

administration_words:
  BACKUP DATABASE | RESTORE DATABASE | start_or_stop DATABASE | start_or_stop JAVA
| start_or_stop EXTERNAL ENVIRONMENT | STOP ENGINE | STOP SERVER | definition_verb CACHE
| ATTACH TRACING | DETACH TRACING | REFRESH TRACING | FORWARD TO | INSTALL installable
| REMOVE installable | VQ UTILITIES | SET MIRROR OPTION | CANCEL CONNECTION
;

start_or_stop: START | STOP;
installable: JAVA | EXTERNAL OBJECT;

replication_words:
  start_or_stop SUBSCRIPTION | start_or_stop SYNCHRONIZATION | SYNCHRONIZE synchronized
| PASSTHROUGH | REMOTE remote_verb | SET REMOTE
;

synchronized: SUBSCRIPTION | PROFILE | START | STOP | USING;
remote_verb: RESET | SEND | SENT | RECEIVED | RERECEIVE | RESEND | USER;
session_words: SETUSER | USE;

// ---- Runs of tokens ----

optional_run: %empty %prec YIELD | run;

// In a body, a run takes an ELSE or a WHEN for its own unless a ";" comes first.
run: run_items %prec YIELD;
run_items: run_item | run_items run_item | run_items punctuation;
run_item: loose_word | group | compound | CASE run end_case;

parenthesized_run: '(' enclosed_run ')';
enclosed_run: %empty | enclosed_run enclosed_item;
enclosed_item: loose_word | punctuation | group | CASE | END | END_CASE;
group: parenthesized_run | WITH_PAREN enclosed_run ')' | INDEX_PAREN enclosed_run ')';

loose_word:
  name | loose_reserved_word | HOST_VARIABLE | STRING_LITERAL | INTEGER_LITERAL | NUMBER_LITERAL
| WITH_AUTO | WITH_CUBE | WITH_ORDINALITY | WITH_ROLLUP | WITH_TIME | SYNCHRONIZATION_PROFILE
| TYPE_SCOPE | '['
;

punctuation:
  EQUAL | DOUBLE_EQUAL | NOT_EQUAL | LESS_THAN | GREATER_THAN | LESS_OR_EQUAL | GREATER_OR_EQUAL
| CONCATENATE | ',' | '.' | '*' | '/' | '+' | '-' | '~' | '&' | '|' | '^' | '!' | ':' | ']' | '{'
| '}'
;
