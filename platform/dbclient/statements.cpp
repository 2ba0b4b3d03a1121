// Transactions, options, and statements that are prepared, described or executed.

#include "dbclient/context.h"
#include "dbclient/host_variables.h"

namespace dbclient {
namespace {

// The low byte of a prepare call's `kinds`.
constexpr int kNamedStatement = 1;
constexpr int kCursorsStatement = 2;

void WriteDescribeOrder(ByteWriter& out, const SQLDA* described, int kind, bool user_types) {
  const int sides = (kind & SQL_DESCRIBE_ALL) != 0 ? kind & SQL_DESCRIBE_ALL : SQL_DESCRIBE_OUTPUT;
  out.Write<uint8_t>(described != nullptr ? sides : 0);
  dbwire::WriteFlag(out, user_types);
}

void Describe(SQLCA* ca, const void* statement, const char* cursor, SQLDA* described, int kind,
              bool user_types) {
  CallServer(ca, Request::kDescribe, [&](Exchange& exchange) -> Status {
    exchange.out().Write(StatementNumber(statement));
    exchange.WriteText(cursor);
    WriteDescribeOrder(exchange.out(), described, kind, user_types);
    Reply reply = TRY(exchange.Send());
    return StoreDescription(reply.body, described);
  });
}

// A program never drops the statement of a cursor, and may prepare a named one over and over. The
// server is told of both, or it would run out of numbers.
void Prepare(SQLCA* ca, void* statement, const char* sql, SQLDA* described, int kinds,
             bool execute) {
  CallServer(ca, Request::kPrepare, [&](Exchange& exchange) -> Status {
    if (statement == nullptr)
      return Fail(Code::kInvalidStatement, "The statement has no variable.");
    Connection& connection = *TRY(CurrentConnection(*ca));
    auto& named = connection.named_statements;
    const int role = kinds % SQL_PREPARE_DESCRIBE;
    const auto earlier = named.extract(statement);
    const bool replaces =
        role == kNamedStatement && earlier && earlier.mapped() == StatementNumber(statement);

    exchange.WriteText(sql);
    exchange.out().Write(replaces ? earlier.mapped() : dbwire::kNoStatement);
    dbwire::WriteFlag(exchange.out(), role == kCursorsStatement);
    dbwire::WriteFlag(exchange.out(), execute);
    WriteDescribeOrder(exchange.out(), described, kinds / SQL_PREPARE_DESCRIBE, false);
    admintool::StoreLittle(statement, dbwire::kNoStatement);

    Result<Reply> answer = exchange.Send();
    if (role == kCursorsStatement) connection.cursor_preparation = answer.status();
    TRY(answer.status());
    Reply& reply = *answer;
    const auto number = reply.body.Read<uint16_t>();
    admintool::StoreLittle(statement, number);
    if (role == kNamedStatement) named[statement] = number;
    return StoreDescription(reply.body, described);
  });
}

void Simple(SQLCA* ca, Request request) {
  CallServer(ca, request, [](Exchange& exchange) { return exchange.Send().status(); });
}

}  // namespace
}  // namespace dbclient

using namespace dbclient;

void dbpp_commit(SQLCA* ca, int release) {
  Simple(ca, release == SQL_PREPARE_TO_COMMIT ? Request::kCheckCommit : Request::kCommit);
}

void dbpp_rollback(SQLCA* ca, int /*release*/) { Simple(ca, Request::kRollback); }

void dbpp_setoption(SQLCA* ca, int temporary, const char* user, const char* name,
                    const SQLDA* value) {
  CallServer(ca, Request::kSetOption, [&](Exchange& exchange) -> Status {
    dbwire::WriteFlag(exchange.out(), temporary != 0);
    exchange.WriteText(user);
    exchange.WriteText(name);
    TRY(WriteInputs(exchange.out(), value));
    return exchange.Send().status();
  });
}

void dbpp_getoption(SQLCA* ca, int /*user_given*/, const char* user, const char* name,
                    SQLDA* output) {
  CallServer(ca, Request::kGetOption, [&](Exchange& exchange) {
    exchange.WriteText(user);
    exchange.WriteText(name);
    return SendForRow(*ca, exchange, output);
  });
}

void dbpp_execute_imm(SQLCA* ca, const char* sql, int /*mode*/) {
  dbpp_prepare_exec_drop(ca, sql, nullptr, nullptr);
}

void dbpp_prepare_exec_drop(SQLCA* ca, const char* sql, const SQLDA* input, SQLDA* output) {
  CallServer(ca, Request::kExecuteText, [&](Exchange& exchange) -> Status {
    exchange.WriteText(sql);
    TRY(WriteInputs(exchange, input));
    return SendForRow(*ca, exchange, output);
  });
}

void dbpp_prepare_describe_16(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                              void* statement, const char* sql, const SQLDA* /*input*/,
                              SQLDA* described, int kinds, int /*name_flags*/,
                              int /*cursor_flags*/) {
  Prepare(ca, statement, sql, described, kinds, false);
}

void dbpp_prepare_describe_exec_16(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                                   void* statement, const char* sql, const SQLDA* /*input*/,
                                   SQLDA* described, int kinds, int /*name_flags*/,
                                   int /*cursor_flags*/) {
  Prepare(ca, statement, sql, described, kinds, true);
}

void dbpp_execute_into(SQLCA* ca, const char* owner, const char* program, const void* statement,
                       const SQLDA* input, SQLDA* output) {
  dbpp_execute_array(ca, owner, program, statement, input, output, 1);
}

void dbpp_execute_array(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                        const void* statement, const SQLDA* input, SQLDA* output, int rows) {
  CallServer(ca, Request::kExecute, [&](Exchange& exchange) -> Status {
    exchange.out().Write(StatementNumber(statement));
    exchange.out().Write<int32_t>(rows);
    TRY(WriteInputs(exchange, input));
    return SendForRow(*ca, exchange, output);
  });
}

void dbpp_dropstmt(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                   const void* statement) {
  CallServer(ca, Request::kDrop, [&](Exchange& exchange) -> Status {
    TRY(CurrentConnection(*ca))->named_statements.erase(statement);
    exchange.out().Write(StatementNumber(statement));
    return exchange.Send().status();
  });
}

void dbpp_describe(SQLCA* ca, const char* /*owner*/, const char* /*program*/, const void* statement,
                   SQLDA* described, int kind) {
  Describe(ca, statement, nullptr, described, kind, false);
}

void dbpp_describe_cursor(SQLCA* ca, const char* cursor, SQLDA* described, int kind) {
  Describe(ca, nullptr, cursor, described, kind, false);
}

void dbpp_describe_names(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                         const void* statement, const char* cursor, SQLDA* described, int kind,
                         int /*name_flags*/) {
  Describe(ca, statement, cursor, described, kind, false);
}

void dbpp_describe_usertypes(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                             const void* statement, SQLDA* described, int kind, int user_types) {
  Describe(ca, statement, nullptr, described, kind, user_types != 0);
}

void dbpp_describe_usertypes_cursor(SQLCA* ca, const char* cursor, SQLDA* described, int kind,
                                    int user_types) {
  Describe(ca, nullptr, cursor, described, kind, user_types != 0);
}

void dbpp_describe_usertypes_names(SQLCA* ca, const char* /*owner*/, const char* /*program*/,
                                   const void* statement, const char* cursor, SQLDA* described,
                                   int kind, int /*name_flags*/, int user_types) {
  Describe(ca, statement, cursor, described, kind, user_types != 0);
}
