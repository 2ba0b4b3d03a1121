/* Checks a database for damage. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/validate.h>
#include <unistd.h>

#include "host.h"

/* Builds a request from the switches and one required connection argument, then returns what
   DBValidate makes of it. Without -s, -d or -t the check stays complete. */
static int validate(int argc, char** argv) {
  static const char kUsage[] =
      "validate [-s | -d | -t] [-q] CONNECTION\n"
      "  only the checksums (-s), the structure (-d) or the tables (-t); -q is quiet";
  a_validate_db request = {.version = ADMINTOOL_VERSION,
                           .errorrtn = print_error,
                           .msgrtn = print_message,
                           .type = VALIDATE_COMPLETE};
  for (int option; (option = getopt(argc, argv, "sdtq")) != -1;) {
    if (option == '?') return usage(kUsage);
    /* These three write the same field, so the last one given wins: "-s -t" checks the tables. The
       -q switch combines with any of them. */
    if (option == 's') request.type = VALIDATE_CHECKSUM;
    if (option == 'd') request.type = VALIDATE_DATABASE;
    if (option == 't') request.type = VALIDATE_NORMAL;
    if (option == 'q') request.quiet = 1;
  }
  if (optind != argc - 1) return usage(kUsage);
  request.connectparms = argv[optind];
  return DBValidate(&request);
}

int main(int argc, char** argv) { return run_tool(validate, argc, argv); }
