/* Synchronizes a database with its synchronization server, as its subscriptions say, and exits
 * with the client's exit code (0: every synchronization succeeded, 5: stopped by Ctrl-C).
 *
 *   synchronize -c "DBF=field.db;UID=DBA;PWD=secret" -u ada -mp s3cret -n orders
 *   synchronize -c "..." -e "ctp=tcpip;adr='host=sync.example.com;port=2439'" -v+
 *
 * Every switch is the client's own; -l lists them. Each step of a synchronization is shown as a
 * line that begins with "status".
 */
#include <admintool/sync.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "host.h"

static volatile sig_atomic_t stop_requested = 0;

static void on_stop(int signal_number) {
  (void)signal_number;
  stop_requested = 1;
}

/* The client's pump: waits its time through the client's own routine, which returns as soon as
 * the run's work is done, and answers 0 (stop) after Ctrl-C. */
static short wait_events(uint32_t wait_ms) {
  const short answer = DefMsgQueueRtn(wait_ms);
  return stop_requested ? 0 : answer;
}

static const char* const kStatusNames[] = {"version",
                                           "begin synchronization",
                                           "begin log scan",
                                           "end log scan",
                                           "connecting",
                                           "disconnected",
                                           "begin upload",
                                           "end upload",
                                           "await download",
                                           "upload acknowledged",
                                           "begin download",
                                           "end download",
                                           "end synchronization"};

static short show_status(uint32_t code, void* data, uint32_t length) {
  (void)length;
  if (code < SYNC_STATUS_VERSION || code > SYNC_STATUS_END_SYNC) return 1;
  printf("status %u %s", code, kStatusNames[code - SYNC_STATUS_VERSION]);
  if (code == SYNC_STATUS_BEGIN_SYNC) {
    const a_begin_synch_status* begin = data;
    printf(": user %s, publications %s", begin->user_name, begin->pub_names);
  } else if (code == SYNC_STATUS_UPLOAD_ACK) {
    printf(": %u", ((const an_upload_ack*)data)->upload_status);
  } else if (code == SYNC_STATUS_END_DOWNLOAD) {
    const an_end_download_status* end = data;
    printf(": %u upserts, %u deletes", end->upsert_rows, end->delete_rows);
  } else if (code == SYNC_STATUS_END_SYNC) {
    printf(": exit code %d", ((const an_end_synch_status*)data)->exit_code);
  }
  putchar('\n');
  fflush(stdout);
  return 1;
}

static const char kSwitches[] =
    "synchronize [switches] [LOG-DIRECTORY]\n"
    "  -c CONNECTION     the local database\n"
    "  -u USER           the synchronization user       -mp, -mn PASSWORD  its (new) password\n"
    "  -n PUBLICATIONS   one upload of these            -s SUBSCRIPTIONS   one upload of these\n"
    "  -e, -eu OPTIONS   extended options of the run, of the upload before\n"
    "  -ds, -uo          download only, upload only     -tu                transactional upload\n"
    "  -ra, -rb          accept the server's offset when the remote is ahead, behind\n"
    "  -dc               continue an interrupted download\n"
    "  -ba, -bc FILE     apply, create a download file  -v[+cdeinoprsux]   verbosity\n"
    "  -pi               ping the server                -l                 this list";

static int synchronize(int argc, char** argv) {
  (void)argc;
  a_sync_db record;
  DbtvsyncInitCmdObj(&record);
  record.version = ADMINTOOL_SYNC_VERSION;
  record.errorrtn = print_error;
  record.warningrtn = print_error;
  record.msgrtn = print_message;
  record.logrtn = print_message;
  record.status_rtn = show_status;
  record.msgqueuertn = wait_events;
  record.argv = argv;

  unsigned bad = 0;
  const int parsed = DbtvsyncParseCmdline(&record, argv, &bad, NULL);
  int result = ADMINTOOL_BAD_OPTIONS;
  if (parsed == SYNC_PARSE_LIST_SWITCH) {
    puts(kSwitches);
    result = ADMINTOOL_OK;
  } else if (parsed != SYNC_PARSE_OK) {
    fprintf(stderr, "synchronize: bad argument %u: %s\n", bad, argv[bad]);
    usage(kSwitches);
  } else {
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    result = DBSynchronizeLog(&record);
  }
  DbtvsyncFreeCmdMem(&record);
  return result;
}

int main(int argc, char** argv) { return run_tool(synchronize, argc, argv); }
