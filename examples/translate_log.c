/* Translates a transaction log into an SQL script.
 *
 *   translate_log --log demo.log --remove-rollback demo.sql
 *   translate_log --connect "DBF=demo.db;UID=DBA;PWD=secret" --tables orders demo.sql
 */
#include <admintool/translate_log.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

static const char kUsage[] =
    "translate_log (--log FILE | --logs DIRECTORY | --connect PARAMETERS) [OPTION]... SCRIPT\n"
    "\n"
    "With a value:\n"
    "  --key KEY  --range START,STOP  --since-time DATE-VALUE  --match POSITION\n"
    "  --tables LIST  --publications LIST  --user NAME  --except-user NAME\n"
    "  --sources SETS  --destinations SETS  --maintenance-users LIST\n"
    "  --recovery-ops COUNT  --recovery-bytes COUNT  --dump-size BYTES\n"
    "Switches:\n"
    "  --replace --quiet --keep-on-error --remove-rollback --since-checkpoint --ansi\n"
    "  --triggers --comment-triggers --no-comments --chronological --reciprocal --show-undo\n"
    "  --audit --extra-audit --force-recovery --force-chaining --show-replication\n"
    "  --hex-offsets --relative-offsets --page-offsets --debug --dump-hex --dump-char\n"
    "\n"
    "<admintool/translate_log.h> explains each of them.";

/* False when there is no such switch. */
static bool set_switch(a_translate_log* request, const char* option) {
#define SWITCH(name, field) \
  if (strcmp(option, name) == 0) return request->field = 1, true
  SWITCH("--replace", replace);
  SWITCH("--quiet", quiet);
  SWITCH("--keep-on-error", leave_output_on_error);
  SWITCH("--remove-rollback", remove_rollback);
  SWITCH("--since-checkpoint", since_checkpoint);
  SWITCH("--ansi", ansi_sql);
  SWITCH("--triggers", include_trigger_trans);
  SWITCH("--comment-triggers", comment_trigger_trans);
  SWITCH("--no-comments", omit_comments);
  SWITCH("--chronological", chronological_order);
  SWITCH("--reciprocal", generate_reciprocals);
  SWITCH("--show-undo", show_undo);
  SWITCH("--audit", include_audit);
  SWITCH("--extra-audit", extra_audit);
  SWITCH("--force-recovery", force_recovery);
  SWITCH("--force-chaining", force_chaining);
  SWITCH("--show-replication", debug_courion);
  SWITCH("--hex-offsets", use_hex_offsets);
  SWITCH("--relative-offsets", use_relative_offsets);
  SWITCH("--page-offsets", debug_page_offsets);
  SWITCH("--debug", debug);
  SWITCH("--dump-hex", debug_dump_hex);
  SWITCH("--dump-char", debug_dump_char);
#undef SWITCH
  return false;
}

static bool add_user(a_translate_log* request, const char* name, char list_type) {
  if (request->userlist != NULL && request->userlisttype != list_type) return false;
  const size_t size = strlen(name) + 1;
  p_name user = malloc(sizeof *user + size);
  if (user == NULL) return false;
  memcpy((char*)user + offsetof(a_name, name), name, size);
  user->next = request->userlist;
  request->userlist = user;
  request->userlisttype = list_type;
  return true;
}

static bool set_number(uint32_t* field, const char* digits) {
  char* end = NULL;
  const unsigned long number = strtoul(digits, &end, 10);
  *field = (uint32_t)number;
  return end != digits && *end == '\0' && number == *field;
}

/* False when there is no such option, or the value does not suit it. */
static bool set_value(a_translate_log* request, const char* option, const char* value) {
  const struct {
    const char* name;
    const char** text;
    uint32_t* number;
  } options[] = {
      {"--log", &request->logname, NULL},
      {"--logs", &request->logs_dir, NULL},
      {"--connect", &request->connectparms, NULL},
      {"--key", &request->encryption_key, NULL},
      {"--range", &request->include_scan_range, NULL},
      {"--match", &request->match_pos, NULL},
      {"--tables", &request->include_tables, NULL},
      {"--publications", &request->include_publications, NULL},
      {"--sources", &request->include_source_sets, NULL},
      {"--destinations", &request->include_destination_sets, NULL},
      {"--maintenance-users", &request->dravel_users, NULL},
      {"--since-time", NULL, &request->since_time},
      {"--recovery-ops", NULL, &request->recovery_ops},
      {"--recovery-bytes", NULL, &request->recovery_bytes},
      {"--dump-size", NULL, &request->debug_dump_size},
  };
  for (size_t i = 0; i < sizeof options / sizeof options[0]; ++i) {
    if (strcmp(option, options[i].name) != 0) continue;
    if (options[i].number != NULL) return set_number(options[i].number, value);
    *options[i].text = value;
    return true;
  }
  if (strcmp(option, "--user") == 0) return add_user(request, value, TRANSLATE_INCLUDE_USERS);
  return strcmp(option, "--except-user") == 0 && add_user(request, value, TRANSLATE_EXCLUDE_USERS);
}

static bool read_arguments(a_translate_log* request, int argc, char** argv) {
  int at = 1;
  for (; at < argc - 1; ++at) {
    if (set_switch(request, argv[at])) continue;
    if (!set_value(request, argv[at], argv[at + 1])) return false;
    ++at;
  }
  if (at != argc - 1 || strncmp(argv[at], "--", 2) == 0) return false;
  request->sqlname = argv[at];
  request->match_mode = request->match_pos != NULL;
  request->include_subsets = request->include_source_sets || request->include_destination_sets;
  return request->logname || request->logs_dir || request->connectparms;
}

static int translate(int argc, char** argv) {
  a_translate_log request = {.version = ADMINTOOL_VERSION,
                             .errorrtn = print_error,
                             .msgrtn = print_message,
                             .confirmrtn = ask_user,
                             .statusrtn = print_message,
                             .logrtn = print_message};
  const int result =
      read_arguments(&request, argc, argv) ? DUDidislateLog(&request) : usage(kUsage);
  while (request.userlist != NULL) {
    p_name next = request.userlist->next;
    free(request.userlist);
    request.userlist = next;
  }
  return result;
}

int main(int argc, char** argv) { return run_tool(translate, argc, argv); }
