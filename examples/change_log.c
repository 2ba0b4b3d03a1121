/* Shows or changes the log names and log positions in a database file. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/files.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host.h"

static const char kUsage[] =
    "change_log [OPTION...] FILE      without a change, shows what there is\n"
    "  -t LOG     use this transaction log; \"\" for none\n"
    "  -m MIRROR  use this mirror log; \"\" for none\n"
    "  -il -ir -is  clear the truncation point of log transfer, replication, synchronization\n"
    "  -g NUMBER  set the generation of log transfer\n"
    "  -z OFFSET  set the log's starting offset\n"
    "  -x OFFSET  set the current offset within the log\n"
    "  -k KEY     the encryption key\n"
    "  -q         be quiet";

/* 0 for an option that makes no sense. */
static int take_change(a_change_log* change, int option, const char* value) {
  char* end = NULL;
  switch (option) {
    case 't':
      change->change_logname = 1;
      change->logname = value;
      return 1;
    case 'm':
      change->change_mirrorname = 1;
      change->mirrorname = value;
      return 1;
    case 'i':
      /* The flags are gathered with |=, so -il -ir sets both. */
      change->ignore_ltm_trunc |= *value == 'l';
      change->ignore_remote_trunc |= *value == 'r';
      change->ignore_dbsync_trunc |= *value == 's';
      /* Exactly one letter is accepted. The length check is needed for an empty value too, since
         strchr would find the terminator and report a match. */
      return strlen(value) == 1 && strchr("lrs", *value) != NULL;
    case 'g': {
      const unsigned long number = strtoul(value, &end, 10);
      change->set_generation_number = 1;
      change->generation_number = (unsigned short)number;
      /* Refuses empty text, trailing characters and numbers too large for the field. 70000 becomes
         4464 in an unsigned short, which differs from what was read; 65535 is the largest that
         passes. */
      return end != value && *end == '\0' && change->generation_number == number;
    }
    case 'z':
      change->zap_starting_offset = value;
      return 1;
    case 'x':
      change->zap_current_offset = value;
      return 1;
    default:
      return 0;
  }
}

static int change_log(int argc, char** argv) {
  /* Starts as a mere query. The first accepted change clears query_only, whereas -k and -q leave
     it set, so a key can be given just to look. */
  a_change_log change = {.version = ADMINTOOL_VERSION,
                         .errorrtn = print_error,
                         .msgrtn = print_message,
                         .query_only = 1};
  for (int option; (option = getopt(argc, argv, "t:m:i:g:z:x:k:q")) != -1;) {
    if (option == 'k') {
      change.encryption_key = optarg;
    } else if (option == 'q') {
      change.quiet = 1;
    } else if (take_change(&change, option, optarg)) {
      change.query_only = 0;
    } else {
      /* An unknown option or a missing value arrives as '?', which take_change answers with 0. */
      return usage(kUsage);
    }
  }
  if (optind != argc - 1) return usage(kUsage);
  change.dbname = argv[optind];
  /* Reached only when every option has been accepted, so a mistake late in the command line leaves
     the file untouched. */
  return DBChangeLogName(&change);
}

int main(int argc, char** argv) { return run_tool(change_log, argc, argv); }
