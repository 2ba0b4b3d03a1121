/* Starting and stopping the administration library.
 *
 * Call DEZudidInit before any operation and DEZudidFini after the last, both from one thread and
 * while no operation runs. An operation takes one parameter record: fill it with zeros, set its
 * `version` to ADMINTOOL_VERSION and keep it valid until the call returns. The callbacks of a
 * record have fixed roles, and any of them may be null:
 *
 *   errorrtn    errors
 *   msgrtn      information and results, and what the database server sends
 *   confirmrtn  yes/no questions: non-zero means yes, and a null callback says no
 *   statusrtn   repeated progress lines, ended by a null text */
#ifndef ADMINTOOL_LIBRARY_H
#define ADMINTOOL_LIBRARY_H

#include <admintool/results.h>
#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct a_dezudid_info {
  MSG_CALLBACK errorrtn; /* told why the library does not start */
} a_dezudid_info;

/* Starts the library; further calls only count, and give the first call's result. Pair every call,
 * failed or not, with DEZudidFini. `tinfo` may be null.
 *
 *   0  started
 *   1  the encryption services do not start
 *   2  the language resource file is of another version
 *   3  the language resource file cannot be found or read
 *   4  out of memory */
ADMINTOOL_API short DEZudidInit(const a_dezudid_info* tinfo);

/* Passed to DEZudidInit in place of a record, sets the client id (0 to 255, at first 25) that later
 * connections announce to the server. That call starts nothing, does not count, and returns 1. */
#define ADMINTOOL_SET_CLIENT_ID(id) \
  ((const a_dezudid_info*)(uintptr_t)(0xDB0001u | (unsigned)(unsigned char)(id) << 8))

/* Counts down, and stops the library at zero. Returns 0. */
ADMINTOOL_API short DEZudidFini(const a_dezudid_info* tinfo);

/* The library's own ADMINTOOL_VERSION. */
ADMINTOOL_API short DEZudidVersion(void);

/* Kept so that old programs still link. Each returns ADMINTOOL_OBSOLETE and reads nothing. */
ADMINTOOL_API short DBCreateWriteFile(const void* winfo);
ADMINTOOL_API short DBChangeWriteFile(const void* winfo);
ADMINTOOL_API short DBStatusWriteFile(const void* winfo);
ADMINTOOL_API short DBCompress(const void* cinfo);
ADMINTOOL_API short DBExpand(const void* einfo);

#ifdef __cplusplus
}
#endif

#endif
