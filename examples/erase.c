/* Erases a database with its log and mirror, or just a log. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/files.h>
#include <unistd.h>

#include "host.h"

static int erase(int argc, char** argv) {
  static const char kUsage[] =
      "erase [-y] [-q] [-k KEY] FILE      -y asks no questions, -q is quiet";
  an_erase_db request = {.version = ADMINTOOL_VERSION,
                         .confirmrtn = ask_user,
                         .errorrtn = print_error,
                         .msgrtn = print_message};
  for (int option; (option = getopt(argc, argv, "yqk:")) != -1;) {
    if (option == '?') return usage(kUsage);
    if (option == 'y') request.erase = 1;
    if (option == 'q') request.quiet = 1;
    if (option == 'k') request.encryption_key = optarg;
  }
  if (optind != argc - 1) return usage(kUsage);
  request.dbname = argv[optind];
  return DBErase(&request);
}

int main(int argc, char** argv) { return run_tool(erase, argc, argv); }
