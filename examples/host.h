/* What the example programs share: callbacks for a terminal, and the library's start and stop. */
#ifndef EXAMPLES_HOST_H
#define EXAMPLES_HOST_H

#include <admintool/library.h>
#include <stdio.h>

static inline short print_message(const char* text) {
  if (text != NULL) puts(text);
  return 0;
}

static inline short print_error(const char* text) {
  fflush(stdout);
  if (text != NULL) fprintf(stderr, "%s\n", text);
  return 0;
}

/* Each line takes the place of the one before. */
static inline short show_progress(const char* text) {
  fprintf(stderr, "\r\033[K%s", text != NULL ? text : "");
  return 0;
}

/* Anything but a line that begins with "y" is a no. */
static inline short ask_user(const char* question) {
  printf("%s (y/n) ", question);
  fflush(stdout);
  const int first = getchar();
  for (int c = first; c != '\n' && c != EOF;) c = getchar();
  return first == 'y' || first == 'Y';
}

static inline int usage(const char* text) {
  fprintf(stderr, "usage: %s\n", text);
  return ADMINTOOL_BAD_OPTIONS;
}

/* Runs `tool` while the library is started, and gives the program's exit status. */
static inline int run_tool(int (*tool)(int argc, char** argv), int argc, char** argv) {
  const a_dezudid_info info = {print_error};
  int result = DEZudidInit(&info);
  if (result == ADMINTOOL_OK) result = tool(argc, argv);
  DEZudidFini(&info);
  return result;
}

#endif
