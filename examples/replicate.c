/* Runs the message agent on one database: receives and applies the messages of its remote users
 * and, where the library can, sends its own. Stops at the end of a round with -b, else on Ctrl-C.
 */
#include <admintool/replicate.h>
#include <admintool/results.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "host.h"

static volatile sig_atomic_t interrupted = 0;

static void on_interrupt(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

/* The agent's pump: waits its time, unless interrupted. */
static short wait_events(uint32_t wait_ms) {
  const struct timespec step = {0, 10 * 1000 * 1000};
  for (uint32_t waited = 0; waited < wait_ms && !interrupted; waited += 10) nanosleep(&step, NULL);
  return interrupted ? 0 : 1;
}

static const char kUsage[] =
    "replicate -c CONNECTION [-r] [-s] [-b] [-v] [-a] [-k] [-w WORKERS] [-g OPERATIONS]\n"
    "                 [-rd SECONDS] [-rp PASSES] [-o LOG] [-ro REMOTE_OUTPUT] [-rt]\n"
    "  -r receive only   -s send only   -b one round, then stop   -v verbose\n"
    "  -a leave messages unapplied   -k keep messages in their links";

static int replicate(int argc, char** argv) {
  a_remote_sql record;
  memset(&record, 0, sizeof record);
  record.version = ADMINTOOL_REPLICATE_VERSION;
  record.confirmrtn = ask_user;
  record.errorrtn = print_error;
  record.msgrtn = print_message;
  record.msgqueuertn = wait_events;
  record.apply = 1;
  record.deleted = 1;
  record.argv = argv;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(option, "-r") == 0) {
      record.receive = 1;
    } else if (strcmp(option, "-s") == 0) {
      record.send = 1;
    } else if (strcmp(option, "-b") == 0) {
      record.batch = 1;
    } else if (strcmp(option, "-v") == 0) {
      record.verbose = 1;
    } else if (strcmp(option, "-a") == 0) {
      record.apply = 0;
    } else if (strcmp(option, "-k") == 0) {
      record.deleted = 0;
    } else if (strcmp(option, "-rt") == 0) {
      record.truncate_remote_output_file = 1;
    } else if (value == NULL) {
      return usage(kUsage);
    } else if (strcmp(option, "-c") == 0) {
      record.connectparms = argv[++i];
    } else if (strcmp(option, "-w") == 0) {
      record.threads = (uint32_t)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(option, "-g") == 0) {
      record.operations = (uint32_t)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(option, "-rd") == 0) {
      record.receive_delay = (uint32_t)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(option, "-rp") == 0) {
      record.patience_retry = (uint32_t)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(option, "-o") == 0) {
      record.log_file_name = argv[++i];
    } else if (strcmp(option, "-ro") == 0) {
      record.remote_output_file_name = argv[++i];
    } else {
      return usage(kUsage);
    }
  }
  if (record.connectparms == NULL) return usage(kUsage);
  signal(SIGINT, on_interrupt);
  return DUZoderuSQL(&record);
}

int main(int argc, char** argv) { return run_tool(replicate, argc, argv); }
