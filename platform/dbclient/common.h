// What the library's files share with each other and with the server.
#pragma once

#include <sqlca.h>

#include <string_view>

#include "dbwire/protocol.h"
#include "dbwire/status.h"

namespace dbclient {

using dbwire::ByteReader;
using dbwire::Bytes;
using dbwire::ByteWriter;
using dbwire::Code;
using dbwire::Fail;
using dbwire::Request;
using dbwire::Result;
using dbwire::SqlError;
using dbwire::Status;

// The view borrows the caller's text, and null becomes empty because a string_view must not be
// made from a null pointer.
inline std::string_view TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

// A null variable and one that holds kNoStatement give the same number, so a caller that must tell
// them apart tests the pointer too.
inline uint16_t StatementNumber(const void* variable) {
  return variable == nullptr ? dbwire::kNoStatement : admintool::LoadLittle<uint16_t>(variable);
}

inline Status ProtocolError() {
  return Fail(Code::kProtocol, "The database server's answer cannot be understood.");
}

inline Status OutOfMemory() {
  return Fail(static_cast<Code>(SQLC_OUT_OF_MEMORY), "The client is out of memory.");
}

}  // namespace dbclient
