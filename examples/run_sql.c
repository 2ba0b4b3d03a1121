/* Creates a database, or runs a script in one and prints the rows. The client library starts and
 * stops the server.
 *
 *   run_sql --create demo.db secret
 *   echo "select 1 + 1" | run_sql "DBF=demo.db;UID=DBA;PWD=secret"
 */
#define _GNU_SOURCE

#include <ctype.h>
#include <sqlca.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

static const char usage[] =
    "usage: run_sql --create FILE DBA-PASSWORD [CLAUSES]\n"
    "       run_sql [--parameter NAME=VALUE]... [--status] CONNECTION-STRING [SCRIPT]\n"
    "\n"
    "The script, by default the standard input, is batches of statements separated by lines that\n"
    "say \"go\". It is committed at its end, and rolled back at its first error. Values are\n"
    "separated by tabs, with \\N for NULL.\n"
    "  --parameter  puts VALUE into the script's string literals wherever they say {NAME}\n"
    "  --status     for programs: goes on after errors, commits nothing by itself, puts \\c "
    "before\n"
    "               column names, and ends each batch with a line \\s CODE MESSAGE\n";

enum { kPieceSize = 4096, kMaxParameters = 16, kUsageError = 2 };

static const char cursor[] = "rows";

static SQLCA ca;
static bool status_lines;
static const char* parameters[kMaxParameters];
static int parameter_count;

static void* Checked(void* memory) {
  if (memory != NULL) return memory;
  fputs("run_sql: out of memory\n", stderr);
  exit(EXIT_FAILURE);
}

/* ---- Printing ---- */

static void PrintText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = text[i];
    if (c == '\\') {
      fputs("\\\\", stdout);
    } else if (c < ' ') {
      printf("\\x%02x", c);
    } else {
      putchar(c);
    }
  }
}

static void PrintPiece(const SQLDA_VARIABLE* variable) {
  const LONGVARCHAR* piece = variable->sqldata;
  const char* bytes = (const char*)piece + SQL_LONG_HEADER_SIZE;
  if (variable->sqltype != DT_LONGBINARY) {
    PrintText(bytes, piece->stored_len);
    return;
  }
  for (size_t i = 0; i < piece->stored_len; ++i) printf("%02x", (unsigned char)bytes[i]);
}

/* The row has the value's first piece; any others are fetched into the same variable. */
static bool PrintValue(const SQLDA_VARIABLE* variable, int column) {
  if (*variable->sqlind < 0) {
    fputs("\\N", stdout);
    return true;
  }
  if (variable->sqltype == DT_LONGBINARY) fputs("0x", stdout);
  SQLDA rest = {.sqln = 1, .sqld = 1, .sqlvar = {*variable}};
  for (long offset = kPieceSize;; offset += kPieceSize) {
    PrintPiece(variable);
    if (*variable->sqlind == 0) return true;
    dbpp_get_data(&ca, cursor, column, offset, &rest, 0);
    if (ca.sqlcode < 0) return false;
  }
}

static void PrintMessage(SQLCA* area, unsigned char type, an_sql_code code, unsigned short length,
                         char* text) {
  (void)area, (void)type, (void)code;
  fprintf(stderr, "%.*s\n", length, text);
}

/* Prints the column names, and gives a descriptor that takes binary values as they are and all
 * others as text. */
static SQLDA* StartResult(int columns) {
  SQLDA* row = Checked(alloc_sqlda(columns));
  SQLDA_VARIABLE* variables = row->sqlvar;
  dbpp_describe_cursor(&ca, cursor, row, SQL_DESCRIBE_OUTPUT);
  if (status_lines) fputs("\\c ", stdout);
  for (int i = 0; i < columns; ++i) {
    PrintText(variables[i].sqlname.data, variables[i].sqlname.length);
    putchar(i + 1 < columns ? '\t' : '\n');
  }

  dbpp_describe_usertypes_cursor(&ca, cursor, row, SQL_DESCRIBE_OUTPUT, 1);
  for (int i = 0; i < columns; ++i) {
    const int type = variables[i].sqltype & DT_TYPE_MASK;
    const bool binary = (type == DT_BINARY || type == DT_LONGBINARY) &&
                        strcmp(variables[i].sqlname.data, "uniqueidentifier") != 0;
    variables[i].sqltype = binary ? DT_LONGBINARY : DT_LONGVARCHAR;
    variables[i].sqllen = kPieceSize;
  }
  return Checked(fill_sqlda_ex(row, FILL_KEEP_LONG_TYPES));
}

static bool PrintResult(void) {
  SQLDA count = {.sqln = 0};
  dbpp_describe_cursor(&ca, cursor, &count, SQL_DESCRIBE_OUTPUT);
  if (ca.sqlcode < 0 || count.sqld == 0) return ca.sqlcode >= 0;

  SQLDA* row = StartResult(count.sqld);
  const SQLDA_VARIABLE* variables = row->sqlvar;
  while (ca.sqlcode >= 0) {
    dbpp_fetch(&ca, cursor, SQL_FETCH_RELATIVE, 1, row, 0, 0);
    if (ca.sqlcode < 0 || ca.sqlcode == SQLC_NOT_FOUND) break;
    for (int i = 0; i < row->sqld && PrintValue(&variables[i], i + 1); ++i) {
      if (i + 1 < row->sqld) putchar('\t');
    }
    putchar('\n');
  }
  if (!status_lines) putchar('\n');
  free_filled_sqlda(row);
  return ca.sqlcode >= 0;
}

/* Tells how the last call ended. */
static bool Report(void) {
  char message[SQL_MAX_MESSAGE_LENGTH + 1] = "";
  const bool failed = ca.sqlcode < 0;
  if (failed) sqlerror_message(&ca, message, sizeof message);
  if (status_lines) {
    printf("\\s %d ", failed ? ca.sqlcode : SQLC_OK);
    PrintText(message, strlen(message));
    putchar('\n');
    fflush(stdout);
  } else if (failed) {
    fprintf(stderr, "run_sql: error %d: %s\n", ca.sqlcode, message);
  }
  return !failed;
}

/* ---- Scripts ---- */

static void WriteAsLiteral(FILE* out, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\'' || *text == '\\') fputc(*text, out);
    fputc(*text, out);
  }
}

/* The NAME=VALUE for which `text` begins with {NAME}, if there is one. */
static const char* FindParameter(const char* text) {
  for (int i = 0; *text == '{' && i < parameter_count; ++i) {
    const size_t length = strcspn(parameters[i], "=");
    if (strncmp(text + 1, parameters[i], length) == 0 && text[length + 1] == '}') {
      return parameters[i];
    }
  }
  return NULL;
}

static void WriteLine(FILE* batch, const char* line) {
  for (; *line != '\0'; ++line) {
    const char* parameter = FindParameter(line);
    if (parameter == NULL) {
      fputc(*line, batch);
      continue;
    }
    const size_t length = strcspn(parameter, "=");
    WriteAsLiteral(batch, parameter + length + 1);
    line += length + 1;
  }
}

static const char* SkipBlanks(const char* text) {
  while (isspace((unsigned char)*text)) ++text;
  return text;
}

static bool IsGo(const char* line) {
  line = SkipBlanks(line);
  return strncasecmp(line, "go", strlen("go")) == 0 && *SkipBlanks(line + strlen("go")) == '\0';
}

/* Null at the end of the script. A cursor on a lone INSERT would wait for PUT and not run it, so
 * every batch ends in an empty block. */
static char* ReadBatch(FILE* script) {
  char* text = NULL;
  size_t length = 0;
  FILE* batch = Checked(open_memstream(&text, &length));
  char* line = NULL;
  size_t room = 0;
  bool any = false;
  while (getline(&line, &room, script) >= 0) {
    any = true;
    if (IsGo(line)) break;
    WriteLine(batch, line);
  }
  free(line);
  fputs("\n; begin end", batch);
  if (fclose(batch) != 0) Checked(NULL);
  if (any) return text;
  free(text);
  return NULL;
}

static bool RunBatch(const char* sql) {
  a_sql_statement_number statement = 0;
  dbpp_prepare_describe_16(&ca, NULL, NULL, &statement, sql, NULL, NULL, 0, 0, 0);
  if (ca.sqlcode < 0) return Report();

  dbpp_open(&ca, cursor, NULL, NULL, &statement, NULL, 0, 0, SQL_CURSOR_READ_ONLY);
  const bool opened = ca.sqlcode >= 0;
  while (ca.sqlcode >= 0 && ca.sqlcode != SQLC_PROCEDURE_COMPLETE && PrintResult()) {
    dbpp_resume(&ca, cursor);
  }
  const bool succeeded = Report();
  if (opened) dbpp_close(&ca, cursor);
  dbpp_dropstmt(&ca, NULL, NULL, &statement);
  return succeeded;
}

static bool RunScript(const char* connection, const char* path) {
  FILE* script = path != NULL ? fopen(path, "r") : stdin;
  if (script == NULL) {
    perror(path);
    return false;
  }
  db_string_connect(&ca, connection);
  bool succeeded = Report();
  for (char* batch; succeeded && (batch = ReadBatch(script)) != NULL; free(batch)) {
    succeeded = RunBatch(batch) || status_lines;
  }
  if (ferror(script)) {
    fputs("run_sql: cannot read the script\n", stderr);
    succeeded = false;
  }
  fclose(script);
  if (!succeeded || status_lines) return succeeded;
  dbpp_commit(&ca, 0);
  return Report();
}

/* ---- Creating ---- */

/* That is done from the utility database of a server that nobody else can log in to. */
static bool CreateDatabase(const char* file, const char* password, const char* clauses) {
  unsigned long long random[2];
  if (getrandom(random, sizeof random, 0) != sizeof random) {
    perror("getrandom");
    return false;
  }
  char* text = NULL;
  if (asprintf(&text,
               "ENG=create_%llx;DBN=utility_db;UID=DBA;PWD=%llx;START=ruvez16 -su %llx;"
               "IgnoreSQLCONNECT=YES",
               random[0], random[1], random[1]) < 0) {
    Checked(NULL);
  }
  db_string_connect(&ca, text);
  free(text);
  if (!Report()) return false;

  size_t length = 0;
  FILE* sql = Checked(open_memstream(&text, &length));
  fputs("create database '", sql);
  WriteAsLiteral(sql, file);
  fputs("' dba password '", sql);
  WriteAsLiteral(sql, password);
  fprintf(sql, "' %s", clauses);
  if (fclose(sql) != 0) Checked(NULL);
  dbpp_execute_imm(&ca, text, 0);
  free(text);
  return Report();
}

/* Gives the first argument that is no option, or null if an option is wrong. */
static char** TakeOptions(char** argument) {
  for (; *argument != NULL && **argument == '-'; ++argument) {
    if (strcmp(*argument, "--status") == 0) {
      status_lines = true;
    } else if (strcmp(*argument, "--parameter") == 0 && argument[1] != NULL &&
               strchr(argument[1], '=') != NULL && parameter_count < kMaxParameters) {
      parameters[parameter_count++] = *++argument;
    } else {
      return NULL;
    }
  }
  return argument;
}

int main(int argc, char** argv) {
  const bool create = argc > 1 && strcmp(argv[1], "--create") == 0;
  char** operands = create ? argv + 2 : TakeOptions(argv + 1);
  const long needed = create ? 2 : 1;
  const long given = operands == NULL ? 0 : argv + argc - operands;
  if (given < needed || given > needed + 1) {
    fputs(usage, stderr);
    return kUsageError;
  }

  if (!db_init(&ca)) Checked(NULL);
  db_register_a_callback(&ca, DB_CALLBACK_SERVER_MESSAGE, PrintMessage);
  bool succeeded = create
                       ? CreateDatabase(operands[0], operands[1], given > needed ? operands[2] : "")
                       : RunScript(operands[0], operands[1]);
  db_fini(&ca);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fputs("run_sql: cannot write the output\n", stderr);
    succeeded = false;
  }
  return succeeded ? EXIT_SUCCESS : EXIT_FAILURE;
}
