/* Writing the replication messages that wait in a directory as readable text. */
#ifndef ADMINTOOL_MESSAGE_DUMP_H
#define ADMINTOOL_MESSAGE_DUMP_H

#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADMINTOOL_MSGDMP_VERSION 1

typedef struct a_msgdmp_info {
  uint32_t ver;          /* ADMINTOOL_MSGDMP_VERSION; any other is reported, and the work goes on */
  MSG_CALLBACK error_cb; /* receives every report */
  const char* address;   /* the directory of a file link */
} a_msgdmp_info;

/* Writes "0.dmp", "1.dmp" and so on into the current directory, one for each message, and leaves
 * the messages as they are. Gives 0, or 1 when any of them could not be read or written. */
ADMINTOOL_API short DBMsgDmp(const a_msgdmp_info* info);

#ifdef __cplusplus
}
#endif

#endif
