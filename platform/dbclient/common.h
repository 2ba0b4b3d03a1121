// What the library's files share with each other and with the server.
#pragma once

#include <sqlca.h>

#include <string_view>

#include "dbserver/types/status.h"
#include "dbwire/protocol.h"

namespace dbclient {

using dbserver::Code;
using dbserver::Fail;
using dbserver::Result;
using dbserver::SqlError;
using dbserver::Status;
using dbwire::ByteReader;
using dbwire::Bytes;
using dbwire::ByteWriter;
using dbwire::Request;

inline std::string_view TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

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
