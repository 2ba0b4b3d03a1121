// The communication area, its connections, and the requests that are not SQL.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/text/ascii.h"
#include "base/text/wipe.h"
#include "dbclient/context.h"
#include "dbclient/host_variables.h"
#include "dbclient/locator.h"

extern "C" {
DBCLIENT_API SQLCA sqlca;
DBCLIENT_API SQLCA* sqlcaptr = &sqlca;
}

namespace dbclient {
namespace {

using admintool::EqualsIgnoreCase;
using dbwire::Purpose;

constexpr std::string_view kAllConnections = "ALL";

// Of several connections without a name, the latest.
Result<Connection*> FindConnection(const Context& context, std::string_view name) {
  for (auto entry = context.connections.rbegin(); entry != context.connections.rend(); ++entry) {
    Connection& connection = **entry;
    if (EqualsIgnoreCase(connection.name, name) || EqualsIgnoreCase(connection.server_name, name))
      return &connection;
  }
  return Fail(Code::kConnectionNotFound, "There is no connection named '", name, "'.");
}

Status Connect(SQLCA& ca, std::string_view text) {
  Context& context = *TRY(ContextOf(ca));
  ConnectParameters parameters = TRY(ParseParameters(text));
  const std::string& name = parameters.hello.connection_name;
  // FindConnection also compares server names, so a new connection cannot take the server name of
  // an open one either. Connections without a name skip the test, and there may be several of
  // them.
  if (!name.empty() && FindConnection(context, name).ok()) {
    return Fail(Code::kNotUnique, "There already is a connection named '", name, "'.");
  }
  parameters.hello.client_id = context.client_id;
  Greeting greeting = TRY(Greet(parameters));
  // The reply holds the character set before the server name, so the two reads must stay in this
  // order, though Connection lists them the other way round.
  const std::string charset(dbwire::ReadText(greeting.reply.body));
  const std::string server_name(dbwire::ReadText(greeting.reply.body));
  // Until here a failure leaves the context as it was. Each connection has its own allocation, so
  // `current` and references to it stay valid when the vector grows.
  context.connections.push_back(std::make_unique<Connection>(
      Connection{name, server_name, std::move(greeting.link), charset, parameters.read_ahead}));
  context.current = context.connections.back().get();
  return {};
}

// A connection that the server has already lost is as good as ended.
Status Disconnect(SQLCA& ca, Context& context, Connection& connection) {
  const Status status = Exchange(ca, connection, Request::kDisconnect).Send().status();
  if (connection.link.busy()) return status;
  connection.link.AwaitClose();
  // No other connection takes the place of the current one. The pointer is cleared before the
  // entry goes, because erasing it destroys the connection, and `connection` must not be used
  // after that.
  if (context.current == &connection) context.current = nullptr;
  std::erase_if(context.connections, [&](const auto& entry) { return entry.get() == &connection; });
  return status.code() == Code::kConnectionLost ? Status() : status;
}

Status Disconnect(SQLCA& ca, std::string_view name) {
  Context& context = *TRY(ContextOf(ca));
  // An empty name means the current connection here, whereas FindConnection would give the latest
  // one without a name.
  if (name.empty()) return Disconnect(ca, context, *TRY(CurrentConnection(ca)));
  // ALL ends the newest connection first and stops at the first failure, with the older ones still
  // in the list.
  if (!EqualsIgnoreCase(name, kAllConnections)) {
    return Disconnect(ca, context, *TRY(FindConnection(context, name)));
  }
  while (!context.connections.empty()) TRY(Disconnect(ca, context, *context.connections.back()));
  return {};
}

// The greeting itself carries the purpose, so the whole request is one Greet. Its link goes with
// the discarded result: no connection is added and the current one stays.
bool Administer(SQLCA* ca, Purpose purpose, const char* text) {
  return Call(ca, [&]() -> Status {
    const Context& context = *TRY(ContextOf(*ca));
    ConnectParameters parameters = TRY(ParseParameters(TextOrEmpty(text)));
    parameters.hello.purpose = purpose;
    parameters.hello.client_id = context.client_id;
    return Greet(parameters).status();
  });
}

bool ChangeCharset(SQLCA* ca, bool national, const char* label) {
  return CallServer(ca, Request::kSetCharset, [&](Exchange& exchange) -> Status {
    dbwire::WriteFlag(exchange.out(), national);
    exchange.WriteText(label);
    Reply reply = TRY(exchange.Send());
    TRY(CurrentConnection(*ca))->charset = dbwire::ReadText(reply.body);
    return {};
  });
}

void AppendParameter(std::string& text, std::string_view key, const char* value) {
  if (value == nullptr) return;
  text.append(key).append("='");
  // A quote inside the value is doubled so that it does not end the value: key PWD and value a'b
  // append PWD='a''b'; while an empty value appends PWD='';
  for (const char c : std::string_view(value)) text.append(c == '\'' ? 2 : 1, c);
  text += "';";
}

// Warnings that the library makes itself carry no text.
std::string_view MessageOf(const SQLCA& ca) {
  if (ca.sqlcode == SQLC_OK) return {};
  if (ca.sqlerrml > 0) return {ca.sqlerrmc, std::min<size_t>(ca.sqlerrml, SQL_MAX_MESSAGE_LENGTH)};
  switch (ca.sqlcode) {
    case SQLC_NOT_FOUND:
      return "No row was found.";
    case SQLC_TRUNCATED:
      return "A value was cut to fit its variable.";
    case SQLC_PROCEDURE_COMPLETE:
      return "The procedure has no more result sets.";
    default:
      return ca.sqlcode < 0 ? "The request failed." : "The request ended with a warning.";
  }
}

// Cuts the text to size - 1 characters, ends it with a zero, and tells whether all of it fitted:
// "abcdef" in a buffer of 4 gives "abc" and false.
bool CopyText(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  const size_t length = text.copy(buffer, size - 1);
  buffer[length] = '\0';
  return length == text.size();
}

// As the server's own answer to the read would be: success, no numbers and no mark.
Status StorePageAhead(SQLCA& ca, ByteReader& row, Variables variables,
                      std::span<const dbwire::Target> targets) {
  for (a_sql_int32& number : ca.sqlerrd) number = 0;
  TRY(StoreRow(ca, row, variables, targets));
  if (!variables.empty() && variables[0].sqlind != nullptr) *variables[0].sqlind = 0;
  return {};
}

Context* ContextOrNull(const SQLCA* ca) {
  return ca == nullptr ? nullptr : static_cast<Context*>(ca->context);
}

}  // namespace
}  // namespace dbclient

using namespace dbclient;

int db_init(SQLCA* ca) {
  // Cleared before Call, since the area may be raw memory. If the allocation fails, the context
  // stays null and ContextOf reports that later. An area in use needs db_fini first, as its
  // pointer is overwritten here.
  if (ca != nullptr) *ca = {};
  return Call(ca, [&] {
    ca->context = new Context;
    return Status();
  });
}

int db_fini(SQLCA* ca) {
  if (ContextOrNull(ca) == nullptr) return 0;
  const bool disconnected = Call(ca, [&] { return Disconnect(*ca, kAllConnections); });
  // The context goes even if a disconnect failed, together with any connections left in it; the
  // result tells only of the disconnect. The null pointer makes a second db_fini do nothing and
  // return 0.
  delete static_cast<Context*>(std::exchange(ca->context, nullptr));
  return disconnected;
}

void db_verify_version_16() {}

int db_interface_option(SQLCA* ca, int option, int value) {
  Context* context = ContextOrNull(ca);
  if (context == nullptr || option != DB_OPTION_CLIENT_ID) return 0;
  context->client_id = static_cast<uint8_t>(value);
  return 1;
}

int db_register_a_callback(SQLCA* ca, int kind, SQL_MESSAGE_CALLBACK callback) {
  Context* context = ContextOrNull(ca);
  if (context == nullptr || kind != DB_CALLBACK_SERVER_MESSAGE) return 0;
  context->on_message = callback;
  return 1;
}

int db_get_property(SQLCA* ca, int property, char* buffer, int size) {
  const Context* context = ContextOrNull(ca);
  // Emptied first, so a caller that ignores the result does not read stale bytes. A name that is
  // cut also gives 0, with the part that fits in the buffer.
  CopyText("", buffer, size);
  return context != nullptr && context->current != nullptr &&
         property == DB_PROPERTY_CHAR_CHARSET && CopyText(context->current->charset, buffer, size);
}

char* sqlerror_message(const SQLCA* ca, char* buffer, int size) {
  CopyText(ca == nullptr ? "" : MessageOf(*ca), buffer, size);
  return buffer;
}

void sqlstop(SQLCA* ca) {
  // The message may lie in the area itself, so it is printed before db_fini, whose Call resets
  // code and text.
  const std::string_view message = MessageOf(*ca);
  (void)std::fprintf(stderr, "SQL code %d: %.*s\n", ca->sqlcode, static_cast<int>(message.size()),
                     message.data());
  db_fini(ca);
  std::exit(EXIT_FAILURE);
}

int db_string_connect(SQLCA* ca, const char* parameters) {
  return Call(ca, [&] { return Connect(*ca, TextOrEmpty(parameters)); });
}

int db_string_disconnect(SQLCA* ca, const char* parameters) {
  return Call(ca, [&]() -> Status {
    const std::string_view text = TextOrEmpty(parameters);
    // ALL is a word of its own and not a parameter string. From a real one only the connection
    // name counts, and an empty name ends the current connection.
    if (text.empty() || EqualsIgnoreCase(text, kAllConnections)) return Disconnect(*ca, text);
    return Disconnect(*ca, TRY(ParseParameters(text)).hello.connection_name);
  });
}

int db_start_database(SQLCA* ca, const char* parameters) {
  return Administer(ca, Purpose::kStartDatabase, parameters);
}

int db_stop_database(SQLCA* ca, const char* parameters) {
  return Administer(ca, Purpose::kStopDatabase, parameters);
}

int db_stop_engine(SQLCA* ca, const char* parameters) {
  return Administer(ca, Purpose::kStopServer, parameters);
}

int db_change_char_charset(SQLCA* ca, const char* label) { return ChangeCharset(ca, false, label); }

int db_change_nchar_charset(SQLCA* ca, const char* label) { return ChangeCharset(ca, true, label); }

int db_cancel_request(SQLCA* ca) {
  Context* context = ContextOrNull(ca);
  // Does not go through Call, which would reset the code of an area whose request may still be
  // running. The cancel point is the one that Exchange::Send hands to the link.
  return context != nullptr && context->cancel.Cancel();
}

void db_backup(SQLCA* ca, int operation, a_sql_int32 file, a_sql_uint32 page, SQLDA* output) {
  Call(ca, [&]() -> Status {
    Connection& connection = *TRY(CurrentConnection(*ca));
    Exchange exchange(*ca, connection, Request::kBackup);
    const Variables variables = TRY(OutputVariablesOf(output));
    std::vector<dbwire::Target> targets;
    TRY(ListTargets(variables, targets));
    const ScanPages::Read read{operation, file, page, targets, connection.exchanges};
    ScanPages& pages = connection.scan_pages;
    if (ByteReader* row = pages.Take(read, connection.link)) {
      const Status stored = StorePageAhead(*ca, *row, variables, targets);
      if (!stored.ok()) pages.Drop();
      return stored;
    }

    exchange.out().Write<int32_t>(operation);
    exchange.out().Write(file);
    exchange.out().Write(page);
    WriteTargets(exchange.out(), targets);
    const uint32_t ahead = connection.read_ahead ? pages.Wanted(read) : 0;
    if (ahead > 0) exchange.out().Write(ahead);

    Reply reply = TRY(exchange.Send(ahead > 0 ? pages.Spare() : Bytes()));
    // These numbers replace the row count that Send has just stored, and the body must be read in
    // this order: numbers, mark, row.
    for (a_sql_int32& number : ca->sqlerrd) number = reply.body.Read<int32_t>();
    const bool marked = dbwire::ReadFlag(reply.body);
    TRY(StoreRow(*ca, reply.body, variables, targets));
    if (!variables.empty() && variables[0].sqlind != nullptr) *variables[0].sqlind = marked;
    if (ahead == 0) return {};
    // Send has raised the count since `read` was made, so Keep gets the new one.
    return pages.Keep(read, reply, connection.exchanges, ahead, connection.link);
  });
}

int db_delete_file(SQLCA* ca, const char* path) {
  return CallServer(ca, Request::kDeleteFile, [&](Exchange& exchange) {
    exchange.WriteText(path);
    return exchange.Send().status();
  });
}

void dbpp_connect_40(SQLCA* ca, const char* user, const char* password, const char* server,
                     const char* connection, const char* database) {
  Call(ca, [&] {
    std::string text;
    // The text will hold the password. Declared after it, the guard is destroyed first and so
    // still finds the string alive, also when Connect fails.
    const admintool::ScopedWipe wipe(text);
    AppendParameter(text, "ENG", server);
    AppendParameter(text, "DBN", database);
    AppendParameter(text, "CON", connection);
    AppendParameter(text, "UID", user);
    AppendParameter(text, "PWD", password);
    return Connect(*ca, text);
  });
}

void dbpp_disconnect(SQLCA* ca, const char* connection) {
  Call(ca, [&] { return Disconnect(*ca, TextOrEmpty(connection)); });
}

void dbpp_setconnect(SQLCA* ca, const char* connection) {
  Call(ca, [&]() -> Status {
    Context& context = *TRY(ContextOf(*ca));
    // A name that is not found leaves the current connection as it was; an empty one picks the
    // latest without a name.
    context.current = TRY(FindConnection(context, TextOrEmpty(connection)));
    return {};
  });
}
