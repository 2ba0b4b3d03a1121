/* Backs up a running database. An interrupt signal stops the backup in good order. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/backup.h>
#include <signal.h>
#include <unistd.h>

#include "host.h"

/* At file scope because the signal handler has no other way to reach it. Database and log are both
   copied unless an option takes one away. */
static a_backup_db request = {.version = ADMINTOOL_VERSION,
                              .errorrtn = print_error,
                              .msgrtn = print_message,
                              .confirmrtn = ask_user,
                              .chkpt_log_type = BACKUP_CHKPT_LOG_DEFAULT,
                              .backup_database = 1,
                              .backup_logfile = 1};

static void interrupt(int signal_number) {
  (void)signal_number;
  /* Only sets a flag, as little else is allowed in a signal handler; stopping is left to the
     running backup. */
  request.backup_interrupted = 1;
}

static int backup(int argc, char** argv) {
  static const char kUsage[] =
      "backup [-d | -t | -l NAME] [-r | -x] [-n] [-s] [-y] [-q] CONNECTION DIRECTORY\n"
      "  -d only the database    -t only the log       -l follow the log into NAME\n"
      "  -r rename the log       -x truncate the log   -n give the log's copy a dated name\n"
      "  -s the server writes    -y no questions       -q quiet";
  for (int option; (option = getopt(argc, argv, "dtl:rxnsyq")) != -1;) {
    /* getopt gives '?' for an unknown option and for -l without its name. */
    if (option == '?') return usage(kUsage);
    if (option == 'd') request.backup_logfile = 0;
    if (option == 't') request.backup_database = 0;
    /* Only the pointer is kept, here and for the operands below; the argument strings last as long
       as the program. */
    if (option == 'l') request.hotlog_filename = optarg;
    if (option == 'r') request.rename_log = 1;
    if (option == 'x') request.truncate_log = 1;
    if (option == 'n') request.rename_local_log = 1;
    if (option == 's') request.server_backup = 1;
    if (option == 'y') request.no_confirm = 1;
    if (option == 'q') request.quiet = 1;
  }
  /* Exactly two operands must follow the options: the connection and the directory. */
  if (optind != argc - 2) return usage(kUsage);
  request.connectparms = argv[optind];
  request.output_dir = argv[optind + 1];
  /* Progress is shown only on a terminal, so that redirected output stays free of it. */
  if (isatty(STDERR_FILENO)) request.statusrtn = show_progress;

  const struct sigaction action = {.sa_handler = interrupt};
  /* Installed only now, so an interrupt during option parsing still ends the program at once. */
  sigaction(SIGINT, &action, NULL);
  return DAZerevi(&request);
}

int main(int argc, char** argv) { return run_tool(backup, argc, argv); }
