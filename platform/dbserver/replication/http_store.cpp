// The procedures by which a replication agent keeps its messages in a store on a web server. The
// store holds one folder of messages for each user:
//
//   GET    <url>/<user>/        the messages waiting for the user, a line each:
//                               name TAB size TAB created TAB modified
//   GET    <url>/<user>/<name>  one message
//   PUT    <url>/<user>/<name>  stores one
//   DELETE <url>/<user>/<name>  removes one
//
// co_connect names the user whose messages the connection reads and deletes. A failure raises
// -297 with its text, which co_getlasterr then also gives.
#include <charconv>
#include <cstdint>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/http_client.h"
#include "dbserver/replication/replication.h"

namespace dbserver::replication {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDefaultTimeout = 30s;

struct StoreSession {
  std::optional<HttpUrl> url;
  std::string user;
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::string error_code;
  std::string error;
};

// Remembers the failure for co_getlasterr.
Status Failed(StoreSession& store, std::string code, Status failure) {
  store.error_code = std::move(code);
  store.error = failure.error().message;
  return failure;
}

Result<StoreSession*> Connected(ProcedureCall& call) {
  StoreSession& store = call.session.State<StoreSession>();
  if (!store.url) {
    return Failed(store, "connect",
                  Fail(Code::kUserException, "There is no connection to a message store."));
  }
  return &store;
}

// Escaping keeps a name inside its segment, but an empty one, "." and ".." still change the path
// that a web server serves: they would reach another user's folder, or the folders themselves.
Status CheckSegment(StoreSession& store, std::string_view what, std::string_view name) {
  if (!name.empty() && name != "." && name != "..") return {};
  return Failed(store, "name",
                Fail(Code::kUserException, "'", name, "' cannot be the name of a ", what,
                     " in a message store."));
}

// Of the message `name`, or of the user's folder when `name` is null.
Result<std::string> Ask(StoreSession& store, std::string_view method, const std::string& user,
                        const std::string* name, std::string_view body = {}) {
  TRY(CheckSegment(store, "user", user));
  if (name != nullptr) TRY(CheckSegment(store, "message", *name));
  const std::string target =
      Concat('/', EscapeSegment(user), '/', name != nullptr ? EscapeSegment(*name) : "");
  const Result<HttpResponse> response =
      HttpRequest(*store.url, method, target, body, store.timeout);
  if (!response.ok()) return Failed(store, "connect", response.status());
  if (response->status / 100 != 2) {
    return Failed(store, Concat(response->status),
                  Fail(Code::kUserException, "The message store answered ", response->status,
                       " to ", method, ' ', target, '.'));
  }
  return response->body;
}

Status Connect(ProcedureCall& call) {
  StoreSession& store = call.session.State<StoreSession>();
  const Row& arguments = call.arguments;
  for (const size_t unsupported : {3, 4, 5}) {
    if (!arguments[unsupported].is_null() && !arguments[unsupported].bytes().empty()) {
      return Failed(store, "connect",
                    Fail(Code::kUserException,
                         "Message stores are reached directly over http, without certificate, "
                         "proxy or client port."));
    }
  }
  const Result<HttpUrl> url = ParseHttpUrl(arguments[1].bytes());
  if (!url.ok()) return Failed(store, "connect", url.status());
  store = {.url = *url, .user = arguments[0].bytes()};
  if (!arguments[2].is_null() && arguments[2].integer() > 0) {
    store.timeout = std::chrono::seconds(arguments[2].integer());
  }
  return {};
}

Status Disconnect(ProcedureCall& call) {
  call.session.State<StoreSession>().url.reset();
  return {};
}

Status ReadList(ProcedureCall& call) {
  StoreSession& store = *TRY(Connected(call));
  const std::string listing = TRY(Ask(store, "GET", store.user, nullptr));
  for (std::string_view rest = listing; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    for (std::string_view fields_left = line;;) {
      const size_t tab = fields_left.find('\t');
      fields.push_back(fields_left.substr(0, tab));
      if (tab == std::string_view::npos) break;
      fields_left.remove_prefix(tab + 1);
    }
    int64_t size = 0;
    if (fields.size() != 4 ||
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), size).ptr !=
            fields[1].data() + fields[1].size() ||
        size < 0 || size > INT32_MAX) {
      return Failed(store, "list",
                    Fail(Code::kUserException, "The message store's list is damaged."));
    }
    call.rows.push_back({Value::Text(fields[0]), Value::Integer(size), Value::Text(fields[2]),
                         Value::Text(fields[3])});
  }
  return {};
}

Status ReadMessage(ProcedureCall& call) {
  StoreSession& store = *TRY(Connected(call));
  call.arguments[1] = Value::Binary(TRY(Ask(store, "GET", store.user, &call.arguments[0].bytes())));
  return {};
}

Status WriteMessage(ProcedureCall& call) {
  StoreSession& store = *TRY(Connected(call));
  return Ask(store, "PUT", call.arguments[0].bytes(), &call.arguments[1].bytes(),
             call.arguments[2].bytes())
      .status();
}

Status DeleteMessage(ProcedureCall& call) {
  StoreSession& store = *TRY(Connected(call));
  return Ask(store, "DELETE", store.user, &call.arguments[0].bytes()).status();
}

Status LastError(ProcedureCall& call) {
  const StoreSession& store = call.session.State<StoreSession>();
  call.arguments[0] = Value::Text(store.error_code);
  call.arguments[1] = Value::Text(store.error);
  return {};
}

}  // namespace

void RegisterMessageStore(Registry& registry) {
  constexpr Access kDba = Access::kDbaOnly;
  registry.AddProcedure(
      "co_connect(in user_name varchar(128), in url long varchar, in timeout unsigned int,"
      " in certificate long varchar default null, in proxy long varchar default null,"
      " in client_port varchar(32) default null)",
      kDba, Connect);
  registry.AddProcedure("co_disconnect()", kDba, Disconnect);
  registry.AddProcedure(
      "co_readmsglist() result(name varchar(256), size int, ctime varchar(100),"
      " mtime varchar(100))",
      kDba, ReadList);
  registry.AddProcedure("co_readmsg(in name varchar(256), out msg long binary)", kDba, ReadMessage);
  registry.AddProcedure(
      "co_writemsg(in user_name varchar(128), in name varchar(256), in msg long binary)", kDba,
      WriteMessage);
  registry.AddProcedure("co_deletemsg(in name varchar(256))", kDba, DeleteMessage);
  registry.AddProcedure("co_getlasterr(out code varchar(100), out message long varchar)", kDba,
                        LastError);
}

}  // namespace dbserver::replication
