/*
 * Writes the frame of a request and turns its reply into codes and counts in the communication
 * area. An Exchange starts its frame with the positions of the cursors that have moved since the
 * server last heard of them, so they travel with whatever request comes next. Send passes the
 * frame to the link and clears those marks. It stores a warning and the row count itself, but
 * returns an error for Call to store.
 */
#include "dbclient/context.h"

#include <unistd.h>

#include <algorithm>

#include "base/text/ascii.h"

namespace dbclient {
namespace {

// What a request is given at first: room for its head and a few values, so that it does not grow
// field by field.
constexpr size_t kFirstRoom = 256;

// Each request names its thread; asking the kernel once per thread is enough.
uint32_t ThisThread() {
  thread_local const auto id = static_cast<uint32_t>(gettid());
  return id;
}

}  // namespace

bool NameOrder::operator()(std::string_view a, std::string_view b) const {
  return std::ranges::lexicographical_compare(
      a, b, [](char x, char y) { return admintool::AsciiToLower(x) < admintool::AsciiToLower(y); });
}

Result<Context*> ContextOf(const SQLCA& ca) {
  if (ca.context != nullptr) return static_cast<Context*>(ca.context);
  return Fail(Code::kNotConnected, "db_init has not been called for the communication area.");
}

Result<Connection*> CurrentConnection(const SQLCA& ca) {
  if (Connection* connection = TRY(ContextOf(ca))->current) return connection;
  return Fail(Code::kNotConnected, "There is no connection to a database.");
}

void SetCode(SQLCA& ca, Code code, std::string_view message) {
  ca.sqlcode = static_cast<an_sql_code>(code);
  const size_t state_length = dbwire::SqlState(code).copy(ca.sqlstate, sizeof ca.sqlstate - 1);
  ca.sqlstate[state_length] = '\0';
  ca.sqlerrml = static_cast<short>(message.copy(ca.sqlerrmc, SQL_MAX_MESSAGE_LENGTH));
  ca.sqlerrmc[ca.sqlerrml] = '\0';
}

void SetRowCount(SQLCA& ca, int64_t rows) {
  // Cut to what the field can hold: 3,000,000,000 rows are stored as 2,147,483,647.
  ca.sqlerrd[SQL_ROW_COUNT] = static_cast<a_sql_int32>(std::min<int64_t>(rows, INT32_MAX));
}

Exchange::Exchange(SQLCA& ca, Connection& connection, Request request)
    : ca_(ca), connection_(connection) {
  frame_.reserve(kFirstRoom);
  out_.Write(static_cast<uint8_t>(request));
  out_.Write(ThisThread());
  const auto moved = std::ranges::count_if(connection.cursors,
                                           [](const auto& entry) { return entry.second.moved; });
  out_.Write(static_cast<uint32_t>(moved));
  for (const auto& [name, cursor] : connection.cursors) {
    if (!cursor.moved) continue;
    dbwire::WriteText(out_, name);
    out_.Write(cursor.position);
  }
}

Bytes QuietRequestHead(Request request) {
  Bytes frame;
  ByteWriter out(frame);
  out.Write(static_cast<uint8_t>(request));
  out.Write(ThisThread());
  out.Write(uint32_t{0});
  return frame;
}

Result<Reply> Exchange::Send(Bytes reuse) {
  Context& context = *static_cast<Context*>(ca_.context);
  const auto deliver = [&](std::string_view message) {
    if (context.on_message == nullptr) return;
    // The length is passed as an unsigned short, so longer messages are cut to 65,535 bytes rather
    // than wrapping round.
    std::string text(message.substr(0, UINT16_MAX));
    context.on_message(&ca_, 0, SQLC_OK, static_cast<unsigned short>(text.size()), text.data());
  };
  // Counted before sending, so even a failed request makes what was read ahead stale.
  ++connection_.exchanges;
  Reply reply = TRY(connection_.link.Exchange(frame_, &context.cancel, deliver, std::move(reuse)));
  // Any answer, even an error, shows that the server has the positions. If the link fails, TRY
  // returns above and the marks stay for the next request.
  for (auto& [name, cursor] : connection_.cursors) cursor.moved = false;
  TRY(reply.status());
  SetCode(ca_, reply.code, reply.message);
  SetRowCount(ca_, reply.row_count);
  return reply;
}

}  // namespace dbclient
