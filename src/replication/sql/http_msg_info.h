// The callbacks through which a message link reaches a message store on a web server: each one
// builds a call of one of the database server's store procedures and runs it on the agent's
// connection "http_msg", which a Connect opens when there is none. It stays until FiniHttpMsgLink,
// unless it is found lost.
//
//   HttpMsgInfoPtr http(InitHttpMsgLink(info, error_rtn, publisher, max_length));
//   options.http = http.get();   // handed to every link by the message layer
//
// A message travels in a host variable made for its size, so the record's `buffer` stays null and
// `allocated` only tells the agent's largest message length. Texts go into the calls as SQL
// literals, and a call longer than kMaxHttpCallLength characters is refused. Every failure is
// reported through `error_rtn` and gives HTTP_FAILURE (HTTP_OUT_OF_MEMORY without memory);
// HTTP_NO_DATA ends a list. The record is used by one thread at a time, and its a_sql_info must
// outlive it.
#pragma once

#include <admintool/message_link.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "replication/sql/connection.h"

namespace admintool {

inline constexpr size_t kMaxHttpCallLength = 10000;

// Null, with the reason reported, without memory.
a_http_msg_info* InitHttpMsgLink(a_sql_info* sqlinfo, MSG_CALLBACK error_rtn, const char* publisher,
                                 uint32_t max_length);
// Harmless for null.
void FiniHttpMsgLink(a_http_msg_info* minfo);

struct HttpMsgInfoFini {
  void operator()(a_http_msg_info* minfo) const { FiniHttpMsgLink(minfo); }
};
using HttpMsgInfoPtr = std::unique_ptr<a_http_msg_info, HttpMsgInfoFini>;

}  // namespace admintool
