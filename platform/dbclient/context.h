// What the library keeps behind a communication area, and the frame of every exported call.
#pragma once

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbclient/link.h"
#include "dbclient/long_pieces.h"
#include "dbclient/scan_pages.h"
#include "dbwire/host_type.h"

namespace dbclient {

// The server has all of an open cursor's rows, so the position is kept here, together with rows
// that were read ahead.
struct OpenCursor {
  int64_t row_count = 0;
  int64_t position = -1;  // from 0; -1 is before the first row and `row_count` behind the last
  bool moved = false;     // since the server was last told

  Reply block;  // its body is at row `block_next`
  std::vector<dbwire::Target> block_targets;
  int64_t block_next = 0;
  int64_t block_end = 0;
  LongPieces pieces;

  void Restart(int64_t rows) { *this = {.row_count = rows}; }
  void DropBlock() { block_next = block_end = 0; }
};

// Cursor names ignore case.
struct NameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct Connection {
  std::string name;         // empty if it was given none
  std::string server_name;  // what the server calls it
  Link link;
  std::string charset;
  bool read_ahead = true;
  uint64_t exchanges = 0;  // the requests sent, by which what was read ahead is known to be current
  std::map<std::string, OpenCursor, NameOrder> cursors;
  ScanPages scan_pages;
  // The statements that the program knows by name, by the address of their number.
  std::map<const void*, uint16_t> named_statements;
  // Why a cursor's statement could not be prepared. The generated code goes straight on to declare
  // or open the cursor, which must then give the same reason.
  Status cursor_preparation;
};

struct Context {
  std::vector<std::unique_ptr<Connection>> connections;
  Connection* current = nullptr;
  SQL_MESSAGE_CALLBACK on_message = nullptr;
  uint8_t client_id = 0;
  CancelPoint cancel;
  std::vector<dbwire::Target> targets;  // reused by each fetch
};

Result<Context*> ContextOf(const SQLCA& ca);
Result<Connection*> CurrentConnection(const SQLCA& ca);

void SetCode(SQLCA& ca, Code code, std::string_view message = {});
void SetRowCount(SQLCA& ca, int64_t rows);

// Runs the body of an exported call, which may set a warning itself. True unless it fails.
template <typename Body>
bool Call(SQLCA* ca, Body body) {
  if (ca == nullptr) return false;
  SetCode(*ca, Code::kOk);
  ca->sqlerrd[SQL_ROW_COUNT] = 0;
  try {
    const Status status = body();
    if (!status.ok()) SetCode(*ca, status.code(), status.error().message);
  } catch (const std::bad_alloc&) {
    SetCode(*ca, static_cast<Code>(SQLC_OUT_OF_MEMORY), "The client is out of memory.");
  }
  return ca->sqlcode >= 0;
}

// One request, from its first byte to its reply.
class Exchange {
 public:
  Exchange(SQLCA& ca, Connection& connection, Request request);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  ByteWriter& out() { return out_; }
  // Sets aside memory for `bytes` more, so that a request whose size is known first grows once.
  void Reserve(size_t bytes) { frame_.reserve(frame_.size() + bytes); }
  void WriteText(const char* text) { dbwire::WriteText(out_, TextOrEmpty(text)); }

  // Gives the server's error as a failure, and stores its warning and row count in the area.
  // `reuse` is as for Link::Exchange.
  Result<Reply> Send(Bytes reuse = {});

 private:
  SQLCA& ca_;
  Connection& connection_;
  Bytes frame_;
  ByteWriter out_{frame_};
};

// The head of a request as an Exchange writes it when no cursor has moved, for a request that is
// sent on the side.
Bytes QuietRequestHead(Request request);

// An exported call that is one request on the current connection. `body` gets the Exchange.
template <typename Body>
bool CallServer(SQLCA* ca, Request request, Body body) {
  return Call(ca, [&]() -> Status {
    Exchange exchange(*ca, *TRY(CurrentConnection(*ca)), request);
    return body(exchange);
  });
}

}  // namespace dbclient
