/* Writes the replication messages that wait in a directory as 0.dmp, 1.dmp and so on. */
#include <admintool/library.h>
#include <admintool/message_dump.h>
#include <admintool/results.h>
#include <stdio.h>

static short print_error(const char* text) { return fprintf(stderr, "%s\n", text) < 0; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: dump_messages DIRECTORY\n", stderr);
    return ADMINTOOL_BAD_OPTIONS;
  }
  const a_dezudid_info library = {print_error};
  const a_msgdmp_info dump = {ADMINTOOL_MSGDMP_VERSION, print_error, argv[1]};

  int result = DEZudidInit(&library);
  if (result == ADMINTOOL_OK) result = DBMsgDmp(&dump);
  DEZudidFini(&library);
  return result;
}
