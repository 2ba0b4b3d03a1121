/* For those who write a message link (libmsg<type>.so) or a message encoder. The replication agent
 * loads them by name, and never enters one from two threads at once. */
#ifndef ADMINTOOL_MESSAGE_LINK_H
#define ADMINTOOL_MESSAGE_LINK_H

#include <admintool/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t MSGRET;
enum {
  MSG_SUCCESS = 0,
  MSG_FAILURE = 1,
  MSG_NO_MEMORY = 2,
  MSG_NO_MESSAGES = 3,
  MSG_BAD_ADDRESS = 4,
  MSG_CANNOT_WRITE = 5,
  MSG_CANNOT_READ = 6,
  MSG_CANNOT_DELETE = 7,
  MSG_CORRUPT = 8,
  MSG_TOO_LONG = 9, /* or, while one is being built, full */
  MSG_FATAL = 11    /* from MsgContent: the agent cannot go on, and the message must stay */
};

/* The settings of one link type. */
typedef struct a_profile_rw_access {
  void* profile_handle;
  /* Gives the value, cut to fit `size` with its terminator; 0 when it is empty or unset. */
  int (*profile_read)(void* handle, const char* name, char* value, unsigned size);
  int (*profile_write)(void* handle, const char* name, const char* value);
  /* For this run only. */
  int (*profile_volatile_write)(void* handle, const char* name, const char* value);
} a_profile_rw_access;

typedef enum a_http_result {
  HTTP_SUCCESS = 0,
  HTTP_FAILURE = 1,
  HTTP_RETRY = 2,
  HTTP_STOP = 3,
  HTTP_NO_DATA = 4,
  HTTP_OUT_OF_MEMORY = 5,
  HTTP_CONN_DEAD = 6
} a_http_result;

/* Lets a link reach a message store on a web server, through the database server. The callbacks
 * report their own failures. */
typedef struct a_http_msg_info a_http_msg_info;
struct a_http_msg_info {
  uint32_t version; /* 1 */
  /* The agent's own, down to `error_rtn`. */
  void* sqlinfo;
  void* dbconn;
  const char* publisher;
  char* stmt;
  uint8_t* buffer;
  uint32_t allocated;
  MSG_CALLBACK error_rtn;

  /* `user` names the mailbox that is listed, read and deleted from. The three texts after `url`
   * may be null. */
  a_http_result (*Connect)(a_http_msg_info* minfo, const char* user, const char* url,
                           const char* certificate, const char* proxy, const char* client_port,
                           unsigned timeout);
  a_http_result (*Disconnect)(a_http_msg_info* minfo);
  a_http_result (*ReadListOpen)(a_http_msg_info* minfo);
  a_http_result (*ReadListClose)(a_http_msg_info* minfo);
  /* HTTP_NO_DATA after the last message. */
  a_http_result (*ReadListGetNext)(a_http_msg_info* minfo, char* name, uint32_t name_size,
                                   uint32_t* msg_size, char* ctime, uint32_t ctime_size,
                                   char* mtime, uint32_t mtime_size);
  /* `msg_buf` has room for a terminator behind the `msg_size` bytes. */
  a_http_result (*ReadMsg)(a_http_msg_info* minfo, const char* name, uint32_t msg_size,
                           uint8_t* msg_buf);
  a_http_result (*WriteMsg)(a_http_msg_info* minfo, const char* user_name, const char* name,
                            uint32_t msg_size, const uint8_t* msg_data);
  a_http_result (*DeleteMsg)(a_http_msg_info* minfo, const char* name);
};

/* ---- What a link exports ---- */

typedef void* HLINK;
/* A waiting message. It keeps its handle, from pass to pass, until it is deleted. */
typedef void* HMSG;

/* `address` is this database's own; `http` may be null. Null when the link cannot start. */
ADMINTOOL_API HLINK MsgInitLinkV3(const char* address, MSG_CALLBACK message_rtn,
                                  a_profile_rw_access* settings, a_http_msg_info* http);
ADMINTOOL_API void MsgFiniLink(HLINK link);

/* Unless "Accepts Binary" is answered with "Yes", messages pass through an encoder. */
ADMINTOOL_API const char* MsgQueryValue(const char* key);
/* The names of the link's settings, ended by a null pointer, and whether a value will do for one.
 */
ADMINTOOL_API const char* const* MsgSupportedSettings(void);
ADMINTOOL_API a_bool MsgVerifySetting(const char* name, const char* value);

/* `count` is how many messages the user has been sent. Success means that the message is safe. */
ADMINTOOL_API MSGRET MsgSendV3(HLINK link, const char* user_name, const char* address,
                               const uint8_t* bytes, uint32_t length, uint32_t count, int reserved);
/* Gives each waiting message once, then MSG_NO_MESSAGES; the call after that begins a new pass. */
ADMINTOOL_API MSGRET MsgReceive(HLINK link, HMSG* message);
/* The bytes stay the link's, and valid until its next call. */
ADMINTOOL_API MSGRET MsgContent(HLINK link, HMSG message, const uint8_t** bytes, uint32_t* length);
ADMINTOOL_API MSGRET MsgDelete(HLINK link, HMSG message);

/* ---- What an encoder exports ---- */

typedef enum encode_ret {
  ENCODE_SUCCESS = 0,
  ENCODE_CORRUPT = 1,
  ENCODE_OUT_OF_MEM = 2
} encode_ret;

/* Says how long a message may be for its encoding to fit `max_len`. Null when it cannot start. */
ADMINTOOL_API void* EncodeInit(uint32_t max_len, uint32_t* max_unencoded_len,
                               MSG_CALLBACK message_rtn, const char* publisher);
ADMINTOOL_API void EncodeFini(void* encoder);
ADMINTOOL_API encode_ret EncodeMessage(void* encoder, const char* user_name, const uint8_t* bytes,
                                       uint32_t length, uint8_t* out, uint32_t out_size,
                                       uint32_t* out_length);
ADMINTOOL_API encode_ret DecodeMessage(void* encoder, const uint8_t* bytes, uint32_t length,
                                       uint8_t* out, uint32_t out_size, uint32_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
