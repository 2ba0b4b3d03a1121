/* A log transfer agent for tests.
 *
 *   transfer_log [SETTING=VALUE]... STEP...
 *
 * The steps are move[=QID], poll[=QID] and trunc=QID. Each prints "STEP RESULT", after a line
 * "command TYPE COMMIT-POSITION HEX-TEXT" for every command that it delivered. */
#include <admintool/library.h>
#include <admintool/log_transfer.h>
#include <dlfcn.h>
#include <sqlca.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The library is given the address of this flag, and old_yield is what sets it. */
static a_bool shutdown_flag;
/* Both yield callbacks count this down and act when they find 0: stop=2 lets two calls pass and
   stops at the third. Starting at -1, the count moves away from 0, so nothing is stopped. */
static long records_until_stop = -1;
static long commands_until_refusal = -1;
static int denied_operation = -1;

/* Stands before the client library's function, to play a server that refuses one operation. */
void db_backup(SQLCA* ca, int operation, a_sql_int32 file, a_sql_uint32 page, SQLDA* output) {
  if (operation == denied_operation) {
    /* The call ends here with an error code, and the real function never sees the operation. */
    ca->sqlcode = -1;
    return;
  }
  /* RTLD_NEXT finds the definition that comes after this one in the search order; calling
     db_backup by name would recurse without end. The pointer is stored through a void** because
     ISO C defines no conversion from an object pointer to a function pointer. */
  void (*real)(SQLCA*, int, a_sql_int32, a_sql_uint32, SQLDA*) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, "db_backup");
  real(ca, operation, file, page, output);
}

static short print_error(const char* text) {
  if (text != NULL) fprintf(stderr, "%s\n", text);
  return 0;
}

static a_bool take_with_position(void* output, a_ltl_info* command, a_redo_pos commit_pos) {
  /* With refuse=1 the first command is taken and the second refused. The count then stands at -1,
     so later commands are taken again. */
  if (commands_until_refusal-- == 0) return 0;
  fprintf(output, "command %u %llu ", command->op_type, (unsigned long long)commit_pos);
  for (uint32_t i = 0; i < command->command_buffer_size; ++i) {
    /* Without the cast, a byte from 0x80 up would be sign-extended where char is signed and print
       as ffffff80 instead of 80. */
    fprintf(output, "%02x", (unsigned char)command->command_buffer[i]);
  }
  fputc('\n', output);
  return 1;
}

/* This callback is told no commit position, so its lines show 0. */
static a_bool take_with_data(void* output, a_ltl_info* command) {
  return take_with_position(output, command, 0);
}

static a_bool take(a_ltl_info* command) { return take_with_position(stdout, command, 0); }

/* The flag is assigned at every call, so it is set for one yield and cleared again by the next. */
static void old_yield(void) { shutdown_flag = records_until_stop-- == 0; }

/* The parameter is really the address of records_until_stop, cast in main, so both callbacks share
   one count. */
static a_bool new_yield(a_yield_parm* countdown) { return (*(long*)countdown)-- == 0; }

/* The value, when the argument is NAME=VALUE. */
static const char* value_of(const char* argument, const char* name) {
  const size_t length = strlen(name);
  /* The character behind the name is read only after the name has matched, so it is at worst the
     terminating zero. "log=" gives an empty string and not NULL, and therefore still counts as a
     setting. */
  return strncmp(argument, name, length) == 0 && argument[length] == '=' ? argument + length + 1
                                                                         : NULL;
}

/* Returns 0 for an argument that is no setting, which main takes as the start of the steps. The
   strings are not copied: the record points into argv, which lasts as long as the program. */
static a_bool apply_setting(a_dbtltm_info* record, const char* argument) {
  /* Static because the record keeps a pointer to it after the return. The room behind the element
     holds a name longer than the structure's own field, and the rest of the element is zero. A
     second except= overwrites the first. */
  static union {
    a_name element;
    char room[256];
  } user;
  const char* value = NULL;
  if ((value = value_of(argument, "version")))
    record->version = atoi(value);
  else if ((value = value_of(argument, "ltl")))
    record->ltl_version = atoi(value);
  else if ((value = value_of(argument, "log")))
    record->offline_log_file = value;
  else if ((value = value_of(argument, "connect")))
    record->conn_parms = value;
  else if ((value = value_of(argument, "range")))
    record->include_scan_range = value;
  else if ((value = value_of(argument, "dates")))
    record->date_format = value;
  else if ((value = value_of(argument, "owners")))
    record->qualify_owners = atoi(value);
  else if ((value = value_of(argument, "whole")))
    record->whole_tran = atoi(value);
  else if ((value = value_of(argument, "functions")))
    record->rep_func = atoi(value);
  else if ((value = value_of(argument, "apc")))
    record->apc_userid = record->apc_password = value;
  else if ((value = value_of(argument, "stop")))
    records_until_stop = atoi(value);
  else if ((value = value_of(argument, "refuse")))
    commands_until_refusal = atoi(value);
  else if ((value = value_of(argument, "deny")))
    denied_operation = atoi(value);
  else if ((value = value_of(argument, "except"))) {
    /* The offset of the name is no larger than the structure, so this limit keeps the text inside
       the union; a longer name is cut. */
    snprintf(user.room + offsetof(a_name, name), sizeof user - sizeof(a_name), "%s", value);
    record->user_list = &user.element;
  }
  return value != NULL;
}

/* What an older caller's record ends with; the library must not read beyond it. */
static size_t record_size(uint32_t version) {
  /* A record of version 0 ends before the version field itself, so has_version, set in main, must
     tell the library not to look for it. */
  if (version == 0) return offsetof(a_dbtltm_info, version);
  if (version == 1) return offsetof(a_dbtltm_info, rep_func);
  return version <= 5 ? offsetof(a_dbtltm_info, update_gui) : sizeof(a_dbtltm_info);
}

static int run_step(a_ltm_info* handle, const char* step) {
  const char* equals = strchr(step, '=');
  const char* qid = equals != NULL ? equals + 1 : NULL;
  if (value_of(step, "trunc")) return (int)DBTLTMSetTrunc(handle, qid);
  /* Any step that begins with "move" passes 1 here, and poll passes 0. */
  return DBTLTMProcessLog(handle, qid, strncmp(step, "move", strlen("move")) == 0);
}

int main(int argc, char** argv) {
  a_dbtltm_info record = {.error_rtn = print_error,
                          .ltl_callback = take,
                          .has_apc_fields = 1,
                          .blob_support = 1,
                          .has_ltl_version = 1,
                          .shutdown = &shutdown_flag,
                          .yield_callback = old_yield,
                          .blob_threshold_len = 256,
                          .ltl_version = 103,
                          .version = 10,
                          .new_yield_callback = new_yield,
                          .yield_parm = (a_yield_parm*)&records_until_stop,
                          .new_ltl_callback = take_with_data,
                          .ltl_parm = stdout,
                          .new_ltl_callback2 = take_with_position};
  /* Settings have to come before the steps, since the first argument that is not a setting ends
     them. */
  int at = 1;
  while (at < argc && apply_setting(&record, argv[at])) ++at;
  record.has_version = record.version != 0;

  if (DEZudidInit(NULL) != ADMINTOOL_OK) return EXIT_FAILURE;
  /* The block is exactly as long as the caller's version of the record, so a read past that end
     leaves the allocation, where a memory checker can notice it. */
  void* passed = malloc(record_size(record.version));
  if (passed == NULL) return EXIT_FAILURE;
  memcpy(passed, &record, record_size(record.version));
  a_ltm_info* handle = NULL;
  printf("init %d\n", DBTLTMInit(&handle, passed));
  /* Freed before the first step, so the library has to work from its own copy of the record. */
  free(passed);
  /* No step runs when the initialization left no handle. */
  for (; handle != NULL && at < argc; ++at) printf("%s %d\n", argv[at], run_step(handle, argv[at]));
  DBTLTMFini(handle);
  DEZudidFini(NULL);
  /* Failed steps do not change the exit code; their results are found in the printed lines. */
  return EXIT_SUCCESS;
}
