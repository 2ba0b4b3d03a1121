#pragma once

#include <sqlca.h>

#include <new>
#include <string>

namespace admintool {

// A callback for sql::Connection::OnMessage that hands `kDeliver` each message as a string.
// Nothing may be thrown through the client library, so without memory the message is lost.
template <void (*kDeliver)(SQLCA& ca, const std::string& text)>
void ForwardServerMessage(SQLCA* ca, unsigned char /*type*/, an_sql_code /*code*/,
                          unsigned short length, char* text) {
  try {
    kDeliver(*ca, std::string(text, length));
  } catch (const std::bad_alloc&) {
    return;
  }
}

}  // namespace admintool
