/* For the programs of this folder, which end with status 0 if every check holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const SQLCA* ca, int line, const char* what) {
  char message[200];
  printf("line %d: %s: %d %s\n", line, what, ca->sqlcode,
         sqlerror_message(ca, message, sizeof message));
  exit(1);
}

#define CHECK(condition) ((condition) ? (void)0 : fail(SQLCAPTR, __LINE__, #condition))
#define FAILED() fail(SQLCAPTR, __LINE__, "unexpected error")
#define EQUAL(text, expected) (strcmp(text, expected) == 0)
