/* Creates a database. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/create.h>
#include <stdlib.h>
#include <unistd.h>

#include "host.h"

static int create(int argc, char** argv) {
  static const char kUsage[] =
      "create [-t LOG [-m MIRROR]] [-p PAGE_SIZE] [-z COLLATION] [-c] [-b] [-k KEY] [-w PASSWORD] "
      "FILE\n"
      "  -c respects case, -b pads with blanks, -k encrypts, -w is for the user DBA";
  a_create_db request = {.version = ADMINTOOL_VERSION,
                         .errorrtn = print_error,
                         .msgrtn = print_message,
                         .page_size = 4096,
                         .checksum = 1};
  for (int option; (option = getopt(argc, argv, "t:m:p:z:cbk:w:")) != -1;) {
    if (option == '?') return usage(kUsage);
    if (option == 't') request.logname = optarg;
    if (option == 'm') request.mirrorname = optarg;
    if (option == 'p') request.page_size = (unsigned short)strtoul(optarg, NULL, 10);
    if (option == 'z') request.default_collation = optarg;
    if (option == 'c') request.respect_case = 1;
    if (option == 'b') request.blank_pad = 1;
    if (option == 'k') request.encryption_key = optarg;
    if (option == 'w') request.dba_pwd = optarg;
  }
  if (optind != argc - 1) return usage(kUsage);
  request.dbname = argv[optind];
  request.encrypt = request.encryption_key != NULL;
  return DBCreate(&request);
}

int main(int argc, char** argv) { return run_tool(create, argc, argv); }
