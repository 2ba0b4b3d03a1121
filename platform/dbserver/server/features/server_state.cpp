/*
 * Answers property queries from a constant table, and supplies one procedure that lists
 * connections and one that bars new ones. Registration wraps each row of the table in a callback
 * that first finds the connection behind the session and then hands it to the row's function.
 * Values are worked out at each query from the live server, database or connection, so nothing
 * here has to be refreshed.
 */
#include <unistd.h>

#include <array>
#include <climits>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/features/features.h"
#include "dbserver/sql/tokenizer.h"
#include "locale/charset/info/charset_info.h"

namespace dbserver {
namespace {

using Text = std::optional<std::string>;

// One property. The function is a plain pointer and so can hold no state: what it returns comes
// from the connection it is given or from the process. It returns nullopt if there is no value to
// report.
struct PropertyRow {
  PropertyScope scope;
  std::string_view name;
  Text (*value)(Connection&);
};

Text MachineName(Connection& /*connection*/) {
  // The array is zeroed and gethostname is told of one byte less than it holds, so the text ends
  // in a zero even if the name was cut short.
  std::array<char, HOST_NAME_MAX + 1> name{};
  return gethostname(name.data(), name.size() - 1) == 0 ? Text(name.data()) : std::nullopt;
}

Text ReadOnly(Connection& connection) {
  // Either is enough: the data may really refuse changes, or a switch may have the server report
  // so.
  const bool on =
      connection.database().data().read_only() || connection.server().switches().reported_read_only;
  return on ? "On" : "Off";
}

Text NoAddress(Connection& /*connection*/) { return ""; }

using enum PropertyScope;

// Scope and name together identify a row, so "Name" can stand here for the server, the database
// and the connection.
constexpr auto kProperties = std::to_array<PropertyRow>({
    {kServer, "Name",
     [](Connection& c) -> Text { return c.FileNameAsText(c.server().switches().name); }},
    {kServer, "CommandLine",
     [](Connection& c) -> Text { return c.FileNameAsText(c.server().switches().command_line); }},
    {kServer, "MachineName", MachineName},
    {kServer, "ProcessID", [](Connection&) -> Text { return Concat(getpid()); }},

    {kDatabase, "Name",
     [](Connection& c) -> Text { return c.FileNameAsText(c.database().name()); }},
    {kDatabase, "PageSize",
     [](Connection& c) -> Text { return Concat(c.database().store().page_size()); }},
    {kDatabase, "ConnCount",
     [](Connection& c) -> Text { return Concat(c.server().Connections(c.database()).size()); }},
    {kDatabase, "ReadOnly", ReadOnly},

    {kConnection, "Name", [](Connection& c) -> Text { return c.info().name; }},
    {kConnection, "Number", [](Connection& c) -> Text { return Concat(c.info().number); }},
    {kConnection, "AppInfo", [](Connection& c) -> Text { return c.info().application; }},
    {kConnection, "ClientID",
     [](Connection& c) -> Text { return Concat(unsigned{c.client_id()}); }},
    {kConnection, "Charset",
     [](Connection& c) -> Text { return c.charsets().Of(false)->orv_label(); }},
    {kConnection, "NCharCharset",
     [](Connection& c) -> Text { return c.charsets().Of(true)->orv_label(); }},
    {kConnection, "CommLink", [](Connection&) -> Text { return "local"; }},
    {kConnection, "ClientNodeAddress", NoAddress},
    {kConnection, "ServerNodeAddress", NoAddress},
    {kConnection, "ServerPort", [](Connection&) -> Text { return "0"; }},
    {kConnection, "AuthType", [](Connection&) -> Text { return "Standard"; }},
});

Status ListConnections(ProcedureCall& call) {
  Connection& connection = *TRY(Connection::Of(call.session));
  for (const ConnectionInfo& info : connection.server().Connections(connection.database())) {
    // The values follow the columns declared in RegisterServerState: number, name, user, link,
    // application. A change to one needs the same change to the other.
    call.rows.push_back({Value::Integer(info.number), Value::Text(info.name),
                         Value::Text(info.user), Value::Text("local"),
                         Value::Text(info.application)});
  }
  return {};
}

// Connections are disabled for the caller's database alone, and until its last connection ends.
Status SetServerOption(ProcedureCall& call) {
  Connection& connection = *TRY(Connection::Of(call.session));
  const std::string& name = call.arguments[0].bytes();
  const std::string& setting = call.arguments[1].bytes();
  if (!SameName(name, "ConnsDisabled")) {
    return Fail(Code::kInvalidOption, "The server has no option '", name, "'.");
  }
  // Both spellings of each state are accepted, and anything else is an error that leaves the
  // setting alone: "yes" disables, "no" enables, "1" fails.
  const bool on = SameName(setting, "on") || SameName(setting, "yes");
  if (!on && !SameName(setting, "off") && !SameName(setting, "no")) {
    return Fail(Code::kInvalidOptionSetting, "The option '", name, "' is either on or off.");
  }
  // Those already connected stay. Server::Admit tests the flag before it looks at the limit, so a
  // DBA is turned away too.
  connection.server().DisableConnections(connection.database(), on);
  return {};
}

}  // namespace

void RegisterServerState(Registry& registry) {
  for (const PropertyRow& row : kProperties) {
    // Holding the row by reference is sound because kProperties has static storage and outlives
    // the registry's callbacks.
    registry.AddProperty(row.scope, row.name, [&row](Session& session, std::string_view) {
      const Result<Connection*> connection = Connection::Of(session);
      // A session without a connection gets a property without a value, where the procedures above
      // would fail.
      return PropertyValue(connection.ok() ? row.value(**connection) : std::nullopt);
    });
  }
  registry.AddProcedure(
      "qd_conn_info() result(Number int, Name varchar(255), Userid varchar(128),"
      " CommLink varchar(16), AppInfo long varchar)",
      Access::kDbaOnly, ListConnections);
  registry.AddProcedure("qd_server_option(in opt char(128), in val char(128))", Access::kDbaOnly,
                        SetServerOption);
}

}  // namespace dbserver
