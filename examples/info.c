/* Shows the files and settings of a database. */
#include <admintool/info.h>
#include <string.h>

#include "host.h"

enum { kPathSize = 4096, kLabelSize = 256 };

static int show_info(int argc, char** argv) {
  const int page_usage = argc > 1 && strcmp(argv[1], "-u") == 0;
  if (argc != 2 + page_usage) return usage("info [-u] CONNECTION      -u adds the page usage");

  char file[kPathSize], log[kPathSize], mirror[kPathSize];
  char collation[kLabelSize], charset[kLabelSize];
  char nchar_collation[kLabelSize], nchar_charset[kLabelSize];
  a_db_info request = {.version = ADMINTOOL_VERSION,
                       .errorrtn = print_error,
                       .msgrtn = print_message,
                       .connectparms = argv[argc - 1],
                       .dbnamebuffer = file,
                       .dbbufsize = kPathSize,
                       .lognamebuffer = log,
                       .logbufsize = kPathSize,
                       .mirrornamebuffer = mirror,
                       .mirrorbufsize = kPathSize,
                       .charcollationspecbuffer = collation,
                       .charcollationspecbufsize = kLabelSize,
                       .charencodingbuffer = charset,
                       .charencodingbufsize = kLabelSize,
                       .ncharcollationspecbuffer = nchar_collation,
                       .ncharcollationspecbufsize = kLabelSize,
                       .ncharencodingbuffer = nchar_charset,
                       .ncharencodingbufsize = kLabelSize,
                       .page_usage = page_usage};
  const int result = DBInfo(&request);
  if (result == ADMINTOOL_OK) DBInfoDump(&request);
  DBInfoFree(&request);
  return result;
}

int main(int argc, char** argv) { return run_tool(show_info, argc, argv); }
