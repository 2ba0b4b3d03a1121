/* Migrates a database of the previous generation. An interrupt signal stops it in good order.
 *
 *   unload --dir data --script reload.sql "DBF=old.db;UID=DBA;PWD=secret"
 *   unload --new new.db "DBF=old.db;UID=DBA;PWD=secret"
 *   unload --replace "DBF=old.db;UID=DBA;PWD=secret"
 */
#define _GNU_SOURCE
#include <admintool/unload.h>
#include <getopt.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host.h"

/* Turns command line options into a single static request and hands it to ZARezava, whose result
   becomes the tool's return value. getopt_long yields a letter for each long option, and
   take_option stores that option's effect in the request. Any option that is unknown, lacks its
   argument or cannot be stored ends the run with this usage text before the library is called. The
   request has to be static because the signal handler, which receives nothing but a signal number,
   writes to it while the migration runs. */
static const char kUsage[] =
    "unload [OPTION]... CONNECTION\n"
    "Where to:\n"
    "  --dir DIR --script FILE    data files, and a script that loads them\n"
    "  --new FILE [--log NAME]    a new database\n"
    "  --replace                  a new database in the place of the old\n"
    "  --into CONNECTION          an existing database; with --schema its tables are made too\n"
    "  --genscript, --runscript   only write the --script of such a reload; reload with it\n"
    "What:\n"
    "  --type N                   0 all, 1 data, 2 schema from a running server,\n"
    "                             3 schema, 4 schema in the order of names\n"
    "  --table NAME               only these tables; with --exclude all but these\n"
    "  --extract USER             what a remote user subscribes to; --start subscriptions\n"
    "  --preserve-ids             for a database that takes part in replication\n"
    "How:\n"
    "  --server                   the server writes the files, or feeds a pipe\n"
    "  --compress, --key KEY, --algorithm NAME, --escape CHARACTER, --unordered\n"
    "  --page-size N, --main-store FILE, --switches TEXT, --older-switches TEXT\n"
    "  --verbose N (0 to 2), --debug, --yes";

/* With a null flag pointer, getopt_long returns the letter in the last column. The letters are
   internal keys, not short options, and case tells them apart: 's' is --script, 'S' is --schema.
   Each needs a case in take_option, since its default branch rejects the option. The row of zeros
   ends the table and must stay last. */
static const struct option kOptions[] = {{"dir", required_argument, NULL, 'd'},
                                         {"script", required_argument, NULL, 's'},
                                         {"new", required_argument, NULL, 'n'},
                                         {"log", required_argument, NULL, 'l'},
                                         {"replace", no_argument, NULL, 'r'},
                                         {"into", required_argument, NULL, 'i'},
                                         {"schema", no_argument, NULL, 'S'},
                                         {"genscript", no_argument, NULL, 'G'},
                                         {"runscript", no_argument, NULL, 'R'},
                                         {"type", required_argument, NULL, 'T'},
                                         {"table", required_argument, NULL, 't'},
                                         {"exclude", no_argument, NULL, 'X'},
                                         {"extract", required_argument, NULL, 'x'},
                                         {"start", no_argument, NULL, 'B'},
                                         {"preserve-ids", no_argument, NULL, 'I'},
                                         {"server", no_argument, NULL, 'V'},
                                         {"compress", no_argument, NULL, 'c'},
                                         {"key", required_argument, NULL, 'k'},
                                         {"algorithm", required_argument, NULL, 'a'},
                                         {"escape", required_argument, NULL, 'e'},
                                         {"unordered", no_argument, NULL, 'u'},
                                         {"page-size", required_argument, NULL, 'p'},
                                         {"main-store", required_argument, NULL, 'm'},
                                         {"switches", required_argument, NULL, 'w'},
                                         {"older-switches", required_argument, NULL, 'W'},
                                         {"verbose", required_argument, NULL, 'v'},
                                         {"debug", no_argument, NULL, 'D'},
                                         {"yes", no_argument, NULL, 'y'},
                                         {NULL, 0, NULL, 0}};

/* Fields not named here start as zero or null, so an option that is not given leaves its field in
   that state. Only verbose has a different starting value, which --verbose replaces. */
static an_unload_db request = {.version = ADMINTOOL_VERSION,
                               .errorrtn = print_error,
                               .msgrtn = print_message,
                               .confirmrtn = ask_user,
                               .verbose = UNLOAD_MESSAGES};

/* Only sets a flag, because little else is permitted inside a signal handler. Further interrupts
   just set it again. */
static void interrupt(int signal_number) {
  (void)signal_number;
  request.unload_interrupted = 1;
}

/* Puts the name at the head of the list, so "--table a --table b" leaves b before a. Returns 0
   when memory runs out, which the caller treats like a bad option. */
static int add_table(const char* name) {
  /* The name is stored in the same block as its node. No byte is added for the terminating null:
     the code relies on sizeof already counting at least one byte at the name member. */
  a_name* table = malloc(sizeof *table + strlen(name));
  if (table == NULL) return 0;
  /* The offset is taken from the start of the block, not through the member, because the text may
     run past the member's declared end. The count includes the terminating null. */
  memcpy((char*)table + offsetof(a_name, name), name, strlen(name) + 1);
  table->next = request.table_list;
  request.table_list = table;
  request.table_list_provided = 1;
  return 1;
}

/* The library releases the key. Other users must not find it in the list of processes. */
static int take_key(char* key) {
  /* A repeated --key replaces the earlier copy, and freeing null the first time does nothing. The
     copy must be made before the argument is overwritten, or the asterisks would become the key.
     The overwriting happens even if the copy fails. */
  free(request.encryption_key);
  request.encryption_key = strdup(key);
  memset(key, '*', strlen(key));
  return request.encryption_key != NULL;
}

/* Returns 1 if the option was stored and 0 if not. Apart from the key and the table names, texts
   are kept as pointers into argv, which lasts as long as the process. For options without an
   argument value is null, so their cases must not read it. */
static int take_option(int option, char* value) {
  /* clang-format off */
  switch (option) {
    case 'd': request.temp_dir = value; break;
    case 's': request.reload_filename = value; break;
    case 'n': request.reload_db_filename = value; break;
    case 'l': request.reload_db_logname = value; break;
    case 'r': request.replace_db = 1; break;
    case 'i': request.reload_connectparms = value; break;
    case 'S': request.schema_reload = 1; break;
    case 'G': request.genscript = 1; break;
    case 'R': request.runscript = 1; break;
    case 'T': request.unload_type = (char)strtol(value, NULL, 10); break;
    case 't': return add_table(value);
    case 'X': request.exclude_tables = 1; break;
    case 'x': request.extract = 1, request.subscriber_username = value; break;
    case 'B': request.start_subscriptions = 1; break;
    case 'I': request.preserve_ids = 1; break;
    case 'V': request.use_internal_unload = request.use_internal_reload = 1; break;
    case 'c': request.compress_output = 1; break;
    case 'k': return take_key(value);
    case 'a': request.encryption_algorithm = value; break;
    /* Only the first character counts. The separate flag records that one was given, whatever its
       value. */
    case 'e': request.escape_char_present = 1, request.escape_char = value[0]; break;
    case 'u': request.unordered = 1; break;
    case 'p': request.reload_page_size = (unsigned short)strtol(value, NULL, 10); break;
    case 'm': request.ms_filename = value; break;
    case 'w': request.startline = value; break;
    case 'W': request.startline_old = value; break;
    case 'v': request.verbose = (char)strtol(value, NULL, 10); break;
    case 'D': request.debug = 1; break;
    case 'y': request.no_confirm = 1; break;
    default: return 0;
  }
  /* clang-format on */
  return 1;
}

static int unload(int argc, char** argv) {
  /* The empty string of short options means that only long names are accepted. For an unknown name
     or a missing argument getopt_long returns '?', which take_option refuses. */
  for (int option; (option = getopt_long(argc, argv, "", kOptions, NULL)) != -1;) {
    if (!take_option(option, optarg)) return usage(kUsage);
  }
  /* Exactly one argument must remain, the connection. For "unload --new new.db CONNECTION" argc is
     4 and optind ends at 3, so the test passes. */
  if (optind != argc - 1) return usage(kUsage);
  request.connectparms = argv[optind];
  /* Progress is reported only when standard error is a terminal, so a redirected log does not
     receive it. */
  if (isatty(STDERR_FILENO)) request.statusrtn = show_progress;

  /* Installed only once the request is complete; until then an interrupt has the effect it had
     when the process began. */
  const struct sigaction action = {.sa_handler = interrupt};
  sigaction(SIGINT, &action, NULL);
  return ZARezava(&request);
}

int main(int argc, char** argv) { return run_tool(unload, argc, argv); }
