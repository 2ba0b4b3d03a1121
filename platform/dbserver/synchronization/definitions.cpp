// The statements that define synchronization: users, subscriptions, profiles and certificates,
// and the switches of a connection's deletes and of a change to the synchronized schema.
//
// All rows of synchronization are in SYS.SYSSYNC, of type 'D': a user's row names no publication,
// a publication's row names no user, and a subscription names both. Each definition commits
// before and after, as other schema changes do.
#include <algorithm>
#include <mutex>
#include <set>

#include "dbserver/catalog/catalog.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/replication/publications.h"
#include "dbserver/replication/replication.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/process/server.h"
#include "dbserver/sql/parser.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/synchronization/synchronization.h"
#include "dbserver/txn/transaction.h"

namespace dbserver::synchronization {
namespace {

// The settings of a user, publication or subscription row. Each is kept if not given.
struct Settings {
  std::optional<std::string> type;     // server_conn_type
  std::optional<std::string> address;  // server_connect
  // In the order of the statement. If a name comes twice, MergeOptions lets the later value win.
  std::vector<std::pair<std::string, std::string>> options;
  bool delete_all_options = false;
  // These are removed before the given options are added, wherever they stand in the statement.
  std::vector<std::string> deleted_options;
  std::optional<std::string> script_version;
};

// A value of TYPE or OPTION: a string, a name or a number.
std::string Word(Parser& parser) {
  if (parser.SeesString()) return parser.String();
  if (parser.SeesName()) return parser.AnyName();
  // Any other token is taken as it is written, so the number 2439 becomes the text "2439".
  return std::string(parser.Next().source);
}

// Takes the clauses in any order and stops at the first word that begins none of them, which is
// left to the caller. A repeated TYPE or ADDRESS replaces the earlier one, while options add up.
// `alter` admits the two forms of DELETE, and `subscription` admits SCRIPT VERSION.
Settings ParseSettings(Parser& parser, bool subscription, bool alter) {
  Settings settings;
  while (parser.ok()) {
    if (parser.Accept("type")) {
      settings.type = Word(parser);
    } else if (parser.Accept("address")) {
      settings.address = parser.String();
    } else if (parser.Accept("option")) {
      do {
        std::string name = parser.AnyName();
        parser.Expect("=");
        settings.options.emplace_back(std::move(name), Word(parser));
      } while (parser.ok() && parser.Accept(","));
    } else if (alter && parser.Accept("delete all option")) {
      settings.delete_all_options = true;
    } else if (alter && parser.Accept("delete option")) {
      do {
        settings.deleted_options.push_back(parser.AnyName());
      } while (parser.ok() && parser.Accept(","));
    } else if (subscription && parser.Accept("script version")) {
      settings.script_version = parser.String();
    } else {
      break;
    }
  }
  return settings;
}

// The options are kept as "name=value;name=value", the form in which the client reads them.
std::vector<std::pair<std::string, std::string>> SplitOptions(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> options;
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view item = text.substr(0, end);
    // Only the first '=' divides, so "a=b=c" is the option a with the value "b=c". An item without
    // '=' is dropped.
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      options.emplace_back(std::string(item.substr(0, equals)),
                           std::string(item.substr(equals + 1)));
    }
    // The extra 1 skips the ';'. The last item has none, and removing more than the size is
    // undefined: "a=1;b=2" loses 4 characters and then min(4, 3) = 3.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return options;
}

// Starts from the stored options, takes out the deleted ones and then puts in the given ones. With
// "a=1;b=2" stored, deleting b and giving a=3 and c=4 results in "a=3;c=4". An option that is both
// deleted and given ends up with the given value, at the end of the list.
Result<std::optional<std::string>> MergeOptions(const Value& stored, const Settings& settings) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!stored.is_null() && !settings.delete_all_options) options = SplitOptions(stored.bytes());
  std::erase_if(options, [&](const auto& option) {
    return std::ranges::any_of(settings.deleted_options, [&](const std::string& name) {
      return SameName(name, option.first);
    });
  });
  for (const auto& option : settings.options) {
    const std::string& name = option.first;
    const std::string& value = option.second;
    // These characters would make SplitOptions divide the text in the wrong place when it is read
    // back. An '=' in the value does no harm, as only the first one divides.
    if (name.find_first_of("=;") != std::string::npos || value.find(';') != std::string::npos) {
      return Fail(Code::kInvalidStatement, "An option's name holds neither '=' nor ';', ",
                  "nor its value ';': '", name, "'.");
    }
    const auto same =
        std::ranges::find_if(options, [&](const auto& kept) { return SameName(kept.first, name); });
    if (same != options.end()) {
      // The option keeps its place and the spelling of its stored name; only the value changes.
      same->second = value;
    } else {
      options.emplace_back(name, value);
    }
  }
  // With no option left the column becomes NULL rather than an empty text.
  if (options.empty()) return std::optional<std::string>();
  std::string text;
  for (const auto& [name, value] : options) {
    if (!text.empty()) text += ';';
    text += Concat(name, "=", value);
  }
  return std::optional<std::string>(std::move(text));
}

Value TextOrNull(const std::optional<std::string>& text) {
  return text ? Value::Text(*text) : Value::Null(Domain::kLongVarchar);
}

// A script version that a statement changes. The version decides which scripts the server runs
// on what a subscription uploads.
struct VersionChange {
  uint32_t sync_id = 0;
  uint32_t publication = 0;
  // Nothing here stands for a NULL in the row.
  std::optional<std::string> before;
  std::optional<std::string> after;
};
using VersionChanges = std::vector<VersionChange>;

std::optional<std::string> TextOf(const Value& value) {
  return value.is_null() ? std::nullopt : std::optional<std::string>(value.bytes());
}

// Writes the settings into the row `sync_id`, and notes in `changes` a subscription's script
// version that they change. A new subscription has had its version from its start.
Status Apply(Session& session, const Value& sync_id, const Settings& settings,
             VersionChanges* changes = nullptr) {
  // The row must exist, since rows[0] is used at once. The callers pass an id that they have just
  // found or inserted.
  const std::vector<Row> rows = TRY(session.Query(
      "select \"option\", server_conn_type, server_connect, script_version, publication_id, "
      "site_name from SYS.SYSSYNC where sync_id = ?",
      {sync_id}));
  // An option that cannot be kept fails here, before a version change is noted or the row is
  // updated.
  const std::optional<std::string> options = TRY(MergeOptions(rows[0][0], settings));
  const Row& row = rows[0];
  const auto kept = [](const std::optional<std::string>& given, const Value& stored) {
    return given ? Value::Text(*given) : stored;
  };
  // Only a row with both a publication and a user is a subscription. A script version on a
  // publication's own row is stored, but not noted as a change.
  const bool subscription = !row[4].is_null() && !row[5].is_null();
  // Giving the version that the row already has is no change. Going from NULL to 'v2' is one, and
  // is noted with nothing as the old version.
  if (changes != nullptr && subscription && settings.script_version &&
      settings.script_version != TextOf(row[3])) {
    changes->push_back({static_cast<uint32_t>(sync_id.integer()),
                        static_cast<uint32_t>(row[4].integer()), TextOf(row[3]),
                        settings.script_version});
  }
  // All four columns are written each time. A setting that was not given writes back what was
  // stored, NULL included.
  return session.Run(
      "update SYS.SYSSYNC set \"option\" = ?, server_conn_type = ?, server_connect = ?, "
      "script_version = ? where sync_id = ?",
      {TextOrNull(options), kept(settings.type, row[1]), kept(settings.address, row[2]),
       kept(settings.script_version, row[3]), sync_id});
}

// Tells a scan of the log where the script versions change: the old and new version of each
// subscription, and the tables of their publications. A scan stops there, so that one upload
// never holds changes for two versions.
Status LogVersionChanges(Session& session, const VersionChanges& changes) {
  LogRecorder* recorder = LogRecorder::Of(session);
  if (changes.empty() || recorder == nullptr) return {};
  // A set, because subscriptions to one publication, or publications that share a table, would
  // otherwise name that table more than once.
  std::set<uint32_t> tables;
  for (const VersionChange& change : changes) {
    for (const Row& row :
         TRY(session.Query("select table_id from SYS.SYSARTICLE where publication_id = ?",
                           {Value::Integer(change.publication)}))) {
      tables.insert(static_cast<uint32_t>(row[0].integer()));
    }
  }
  // The order is the format of the record: the number of tables, their ids, the number of changes,
  // and for each change its sync_id and the old and new version, each led by a 16-bit length. One
  // change that concerns two tables gives 2, two ids, 1, a sync_id and two texts. Whatever reads
  // the record must follow the same order.
  recorder->Add(RedoOp::kSyncScriptVersions, [&](FieldWriter& out) {
    out.Number<uint32_t>(tables.size());
    for (const uint32_t table : tables) out.Number<uint32_t>(table);
    out.Number<uint32_t>(changes.size());
    for (const VersionChange& change : changes) {
      out.Number<uint32_t>(change.sync_id);
      // No version and an empty one read alike.
      for (const std::optional<std::string>& version : {change.before, change.after}) {
        out.CountedText<uint16_t>(version.value_or(""));
      }
    }
  });
  return {};
}

// The row of a synchronization user, found without regard to case.
Result<std::optional<Row>> FindUser(Session& session, std::string_view name) {
  // A user's subscriptions carry the same site_name, so the test for a null publication is what
  // picks the user's own row. Callers use the columns by position: 0 is the sync_id and 1 the name
  // as it was stored.
  std::vector<Row> rows = TRY(session.Query(
      "select sync_id, site_name from SYS.SYSSYNC where type = 'D' and publication_id is null "
      "and upper(site_name) = upper(?)",
      {Value::Text(name)}));
  if (rows.empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows[0]));
}

Result<Row> GetUser(Session& session, std::string_view name) {
  std::optional<Row> row = TRY(FindUser(session, name));
  if (!row) return Fail(Code::kUnknownUser, "There is no synchronization user '", name, "'.");
  return std::move(*row);
}

// Inserts a bare row whose kind follows from which of `publication` and `site` is null. The
// settings are not written here: the caller passes the new id to Apply, which reads the row back
// and fills them in.
Result<Value> NewRow(Session& session, const Value& publication, const Value& site,
                     const Value& subscription_name) {
  const Value sync_id = Value::Integer(TRY(session.catalog().NextId("synchronization", 1)));
  // A subscription begins at the end of the log: what is older is not its to upload.
  const Value position = site.is_null() || publication.is_null()
                             ? Value::Null(Domain::kUnsignedBigInt)
                             : Value::Unsigned(TRY(replication::CurrentPosition(session)));
  // A subscription's progress and created start at the same position of the log. Both are NULL for
  // the row of a user or of a publication.
  TRY(session.Run(
      "insert into SYS.SYSSYNC (sync_id, type, publication_id, site_name, progress, created, "
      "subscription_name) values (?, 'D', ?, ?, ?, ?, ?)",
      {sync_id, publication, site, position, position, subscription_name}));
  return sync_id;
}

// Each definition calls this first when it runs, so a user without the right is refused before any
// name is looked up.
Status RequireDba(SchemaChange& change) {
  return change.session.catalog().RequireDba(change.user, "define synchronization");
}

// --- users

StatementPtr ParseCreateUser(Parser& parser) {
  std::string name = parser.Name();
  Settings settings = ParseSettings(parser, false, false);
  // The statement runs after this function has returned, so it captures copies of the name and the
  // settings rather than references.
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(RequireDba(change));
    // FindUser ignores case, so a user 'Ann' also keeps 'ANN' from being created.
    if (TRY(FindUser(session, name))) {
      return Fail(Code::kNotUnique, "There is already a synchronization user '", name, "'.");
    }
    const Value sync_id = TRY(NewRow(session, Value::Null(Domain::kUnsignedInt), Value::Text(name),
                                     Value::Null(Domain::kVarchar)));
    return Apply(session, sync_id, settings);
  });
}

StatementPtr ParseAlterUser(Parser& parser) {
  std::string name = parser.Name();
  Settings settings = ParseSettings(parser, false, true);
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    TRY(RequireDba(change));
    const Row user = TRY(GetUser(change.session, name));
    return Apply(change.session, user[0], settings);
  });
}

// The user's subscriptions go with it.
StatementPtr ParseDropUser(Parser& parser) {
  // The names are read from the parser here, as the capture is made, and not when the statement
  // runs.
  return MakeSchemaStatement([names = parser.Names()](SchemaChange& change) -> Status {
    TRY(RequireDba(change));
    for (const std::string& name : names) {
      const Row user = TRY(GetUser(change.session, name));
      // The condition leaves out publication_id, and so it takes both the user's own row and the
      // rows of its subscriptions.
      TRY(change.session.Run("delete SYS.SYSSYNC where type = 'D' and upper(site_name) = upper(?)",
                             {user[1]}));
    }
    return {};
  });
}

// --- subscriptions

// A subscription is named, or is TO a publication [FOR users].
struct SubscriptionTarget {
  // After parsing without error, at least one of name and publication is set. Both are set only
  // for CREATE, which can name the subscription that it makes.
  std::optional<std::string> name;
  std::optional<QualifiedName> publication;
  // If empty, the target is the publication's own row and not the subscriptions of its users.
  std::vector<std::string> users;
};

// With `named_too` a name may be followed by TO, as in CREATE. Without it the target is either a
// name or TO a publication, as in ALTER and DROP.
SubscriptionTarget ParseTarget(Parser& parser, bool named_too) {
  SubscriptionTarget target;
  if (!parser.Sees("to")) {
    target.name = parser.Name();
    if (!named_too) return target;
  }
  if (parser.Accept("to")) {
    target.publication = parser.Qualified();
    if (parser.Accept("for")) target.users = parser.Names();
  }
  return target;
}

// Every table of a publication that a client synchronizes needs a primary key: the client
// identifies its rows by nothing else.
Status RequireKeys(Session& session, uint32_t publication) {
  for (const Row& row :
       TRY(session.Query("select table_id from SYS.SYSARTICLE where publication_id = ?",
                         {Value::Integer(publication)}))) {
    const TableDefPtr table =
        TRY(session.catalog().GetTable(static_cast<ObjectId>(row[0].integer())));
    if (table->primary_key() == nullptr) {
      return Fail(Code::kInvalidStatement, "Table '", table->name,
                  "' has no primary key, so it cannot be synchronized.");
    }
  }
  return {};
}

// The rows that a target names: sync_id for each.
Result<std::vector<Value>> RowsOf(SchemaChange& change, const SubscriptionTarget& target) {
  Session& session = change.session;
  std::vector<Value> ids;
  // ParseTarget sets the name whenever there is no publication, so the name can be used here
  // without a check.
  if (!target.publication) {
    for (const Row& row : TRY(session.Query("select sync_id from SYS.SYSSYNC where type = 'D' and "
                                            "subscription_name = ?",
                                            {Value::Text(*target.name)}))) {
      ids.push_back(row[0]);
    }
    if (ids.empty()) {
      return Fail(Code::kItemNotFound, "There is no synchronization subscription '", *target.name,
                  "'.");
    }
    return ids;
  }
  const replication::Publication publication =
      TRY(replication::GetPublication(session, *target.publication, change.user));
  const Value id = Value::Integer(publication.id);
  // Without FOR, only the publication's own row is meant. Altering or dropping it leaves the rows
  // of its users' subscriptions as they are.
  if (target.users.empty()) {
    const std::vector<Row> rows =
        TRY(session.Query("select sync_id from SYS.SYSSYNC where type = 'D' and "
                          "publication_id = ? and site_name is null",
                          {id}));
    if (rows.empty()) {
      return Fail(Code::kItemNotFound, "Publication '", publication.name,
                  "' has no synchronization subscription of its own.");
    }
    ids.push_back(rows[0][0]);
    return ids;
  }
  // The ids go to the caller only once every user has been found, so one missing subscription
  // fails the statement before any row is altered or dropped.
  for (const std::string& user : target.users) {
    const Row user_row = TRY(GetUser(session, user));
    const std::vector<Row> rows =
        TRY(session.Query("select sync_id from SYS.SYSSYNC where type = 'D' and "
                          "publication_id = ? and upper(site_name) = upper(?)",
                          {id, user_row[1]}));
    if (rows.empty()) {
      return Fail(Code::kItemNotFound, "User '", user, "' has no synchronization subscription to '",
                  publication.name, "'.");
    }
    ids.push_back(rows[0][0]);
  }
  return ids;
}

StatementPtr ParseCreateSubscription(Parser& parser) {
  SubscriptionTarget target = ParseTarget(parser, true);
  // A name without TO becomes a syntax error here. The statement can therefore rely on the
  // publication being set when it runs.
  if (!target.publication) parser.Expect("to");
  Settings settings = ParseSettings(parser, true, false);
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(RequireDba(change));
    const replication::Publication publication =
        TRY(replication::GetPublication(session, *target.publication, change.user));
    const Value id = Value::Integer(publication.id);
    const Value name = TextOrNull(target.name);
    // An unnamed subscription skips this test, so there can be many with a NULL name.
    if (target.name &&
        !TRY(session.Query("select first 1 from SYS.SYSSYNC where subscription_name = ?", {name}))
             .empty()) {
      return Fail(Code::kNotUnique, "There is already a synchronization subscription '",
                  *target.name, "'.");
    }
    // This branch makes the publication's own row. It does not ask for primary keys, which are
    // required only once a user subscribes.
    if (target.users.empty()) {
      if (!TRY(session.Query("select first 1 from SYS.SYSSYNC where type = 'D' and "
                             "publication_id = ? and site_name is null",
                             {id}))
               .empty()) {
        return Fail(Code::kNotUnique, "Publication '", publication.name,
                    "' already has a synchronization subscription of its own.");
      }
      return Apply(session, TRY(NewRow(session, id, Value::Null(Domain::kVarchar), name)),
                   settings);
    }
    // Each user gets a row of its own, and two rows with one name would break the rule tested
    // above.
    if (target.name && target.users.size() > 1) {
      return Fail(Code::kInvalidStatement, "A named subscription is for one user.");
    }
    // Done once, ahead of the loop, so that a table without a key fails the statement before the
    // first row is inserted.
    TRY(RequireKeys(session, publication.id));
    for (const std::string& user : target.users) {
      const Row user_row = TRY(GetUser(session, user));
      // The query also sees the rows that earlier rounds of this loop inserted, so a user who is
      // listed twice fails the second time.
      if (!TRY(session.Query("select first 1 from SYS.SYSSYNC where type = 'D' and "
                             "publication_id = ? and upper(site_name) = upper(?)",
                             {id, user_row[1]}))
               .empty()) {
        return Fail(Code::kNotUnique, "User '", user,
                    "' already has a synchronization subscription to '", publication.name, "'.");
      }
      // The row gets the user's name as it is stored, not as this statement spells it.
      TRY(Apply(session, TRY(NewRow(session, id, user_row[1], name)), settings));
    }
    return {};
  });
}

StatementPtr ParseAlterSubscription(Parser& parser) {
  SubscriptionTarget target = ParseTarget(parser, false);
  Settings settings = ParseSettings(parser, true, true);
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    TRY(RequireDba(change));
    // Collected over all rows of the target, so that one statement adds a single record to the
    // log, after the last row is updated.
    VersionChanges changes;
    for (const Value& id : TRY(RowsOf(change, target))) {
      TRY(Apply(change.session, id, settings, &changes));
    }
    return LogVersionChanges(change.session, changes);
  });
}

StatementPtr ParseDropSubscription(Parser& parser) {
  SubscriptionTarget target = ParseTarget(parser, false);
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    TRY(RequireDba(change));
    // The rows are found first, so a target that does not exist is an error rather than a deletion
    // of nothing.
    for (const Value& id : TRY(RowsOf(change, target))) {
      TRY(change.session.Run("delete SYS.SYSSYNC where sync_id = ?", {id}));
    }
    return {};
  });
}

// --- profiles and certificates: a name and a text each

struct NamedText {
  // Used only in messages.
  std::string_view what;
  // This and the two columns are pasted into the text of the statements, so they must come from
  // constants. Names and texts that a user gives are passed as parameters instead.
  std::string_view table;
  std::string_view name_column;
  std::string_view text_column;
};

constexpr NamedText kProfile{"synchronization profile", "SYS.SYSSYNCPROFILE", "profile_name",
                             "profile_defn"};
constexpr NamedText kCertificate{"certificate", "SYS.SYSCERTIFICATE", "cert_name", "contents"};

// CREATE [OR REPLACE] ... name 'text' | FROM 'text'
StatementPtr ParseCreateNamed(Parser& parser, const NamedText& kind, bool replace) {
  std::string name = parser.Name();
  // FROM may be left out: the result is ignored because both forms go on with the same string.
  parser.Accept("from");
  std::string text = parser.String();
  // Although `kind` is a reference, the capture copies the NamedText itself. Its views refer to
  // literals, which last as long as the program.
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(RequireDba(change));
    const Row key{Value::Text(name)};
    const bool exists = !TRY(session.Query(Concat("select first 1 from ", kind.table, " where ",
                                                  kind.name_column, " = ?"),
                                           key))
                             .empty();
    // Without OR REPLACE an existing name is an error. With it the row is updated in place, or
    // inserted if there is none.
    if (exists && !replace) {
      return Fail(Code::kNotUnique, "There is already a ", kind.what, " '", name, "'.");
    }
    if (exists) {
      return session.Run(Concat("update ", kind.table, " set ", kind.text_column, " = ? where ",
                                kind.name_column, " = ?"),
                         {Value::Text(text), key[0]});
    }
    // There is no list of columns, so this depends on both tables having exactly two, the name
    // first and the text second.
    return session.Run(Concat("insert into ", kind.table, " values (?, ?)"),
                       {key[0], Value::Text(text)});
  });
}

StatementPtr ParseDropNamed(Parser& parser, const NamedText& kind) {
  return MakeSchemaStatement([=, name = parser.Name()](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(RequireDba(change));
    const Row key{Value::Text(name)};
    // A DELETE that finds no row succeeds, so the name is looked up first to report one that does
    // not exist.
    if (TRY(session.Query(
                Concat("select first 1 from ", kind.table, " where ", kind.name_column, " = ?"),
                key))
            .empty()) {
      return Fail(Code::kItemNotFound, "There is no ", kind.what, " '", name, "'.");
    }
    return session.Run(Concat("delete ", kind.table, " where ", kind.name_column, " = ?"), key);
  });
}

// --- switches

// The connection that has started a change to the synchronized schema, one for each database.
struct SchemaChangeHolder {
  std::mutex mutex;
  // Guarded by the mutex. Empty while nobody is changing the schema.
  std::optional<uint32_t> connection;
};

Result<uint32_t> ConnectionNumber(Session& session) {
  return TRY(Connection::Of(session))->info().number;
}

// The holder, if its connection is still there.
std::optional<uint32_t> LiveHolder(Session& session) {
  SchemaChangeHolder& holder = session.engine().State<SchemaChangeHolder>();
  // LiveHolder takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so
  // no caller may hold it already.
  const std::lock_guard lock(holder.mutex);
  if (!holder.connection) return std::nullopt;
  const Result<Connection*> connection = Connection::Of(session);
  // Without a connection there is no server to ask, so the noted holder is taken to be still
  // there.
  if (!connection.ok()) return holder.connection;
  for (const ConnectionInfo& info :
       (*connection)->server().Connections((*connection)->database())) {
    if (info.number == *holder.connection) return holder.connection;
  }
  // The holder went away without STOP. Clearing the entry here keeps it from shutting out all
  // others for good.
  holder.connection.reset();
  return std::nullopt;
}

// A synchronization client holds this feature's lock while it synchronizes. A change to the
// synchronized schema waits for all of them to finish; those that begin later see the change and
// back off.
constexpr std::string_view kSchemaFeature = "synchronization schema";

StatementPtr ParseSchemaChange(Parser& parser, bool start) {
  parser.Expect("schema change");
  return MakeStatement([start](Frame& frame) -> Status {
    Session& session = frame.session;
    TRY(session.catalog().RequireDba(frame.user, "change the synchronized schema"));
    const uint32_t self = TRY(ConnectionNumber(session));
    const auto taken_by_other = [&] {
      return Fail(Code::kLocked, "Another connection is changing the synchronized schema.");
    };
    SchemaChangeHolder& holder = session.engine().State<SchemaChangeHolder>();
    if (!start) {
      // This must come before the lock below, as it takes the same mutex.
      const std::optional<uint32_t> current = LiveHolder(session);
      const std::lock_guard lock(holder.mutex);
      // Only the holder can end its change. For any other connection STOP does nothing and still
      // succeeds, as it does when there is no holder.
      if (current == self) holder.connection.reset();
      return {};
    }
    // A first look, which spares a wait for the lock when the outcome is known: a repeated START
    // by the holder succeeds, and one by another connection fails at once.
    const std::optional<uint32_t> current = LiveHolder(session);
    if (current == self) return {};
    if (current) return taken_by_other();

    const std::string feature = FoldName(kSchemaFeature);
    Transaction& transaction = session.transaction();
    // This can wait for as long as a client synchronizes. The holder's mutex is free meanwhile, so
    // other connections can still ask who the holder is.
    TRY(transaction.LockFeature(feature, LockMode::kExclusive));
    // Another connection may have become the holder during the wait. Say 5 and 7 both saw none: 5
    // gets the lock, notes itself and releases it; 7 then gets the lock, finds 5 and fails with
    // kLocked.
    const std::optional<uint32_t> now = LiveHolder(session);
    {
      const std::lock_guard lock(holder.mutex);
      if (!now) holder.connection = self;
    }
    // Released on both outcomes. From here on the holder's entry alone marks the change, until
    // STOP or the end of the connection.
    transaction.UnlockFeature(feature);
    return now ? taken_by_other() : Status{};
  });
}

StatementPtr ParseSwitch(Parser& parser, bool start) {
  if (parser.Accept("delete")) {
    return MakeStatement([start](Frame& frame) -> Status {
      SwitchDeletes(frame.session, start);
      return {};
    });
  }
  // Whatever is not DELETE must be SCHEMA CHANGE, and the parser reports an error there if it is
  // not.
  return ParseSchemaChange(parser, start);
}

}  // namespace

// ConflictGuard keeps this reference instead of asking again for each row, so the state has to
// stay at one address while the session's listeners live.
ConnectionState& StateOf(Session& session) { return session.State<ConnectionState>(); }

void RegisterDefinitions(Registry& registry) {
  registry.AddStatement("create synchronization user", ParseCreateUser);
  registry.AddStatement("alter synchronization user", ParseAlterUser);
  registry.AddStatement("drop synchronization user", ParseDropUser);
  registry.AddStatement("create synchronization subscription", ParseCreateSubscription);
  registry.AddStatement("alter synchronization subscription", ParseAlterSubscription);
  registry.AddStatement("drop synchronization subscription", ParseDropSubscription);
  for (const bool replace : {false, true}) {
    const std::string create = replace ? "create or replace" : "create";
    // `replace` is captured by value, because the loop's variable is gone by the time a statement
    // is parsed.
    registry.AddStatement(Concat(create, " synchronization profile"), [replace](Parser& parser) {
      return ParseCreateNamed(parser, kProfile, replace);
    });
    registry.AddStatement(Concat(create, " certificate"), [replace](Parser& parser) {
      return ParseCreateNamed(parser, kCertificate, replace);
    });
  }
  registry.AddStatement("drop synchronization profile",
                        [](Parser& parser) { return ParseDropNamed(parser, kProfile); });
  registry.AddStatement("drop certificate",
                        [](Parser& parser) { return ParseDropNamed(parser, kCertificate); });
  registry.AddStatement("start synchronization",
                        [](Parser& parser) { return ParseSwitch(parser, true); });
  registry.AddStatement("stop synchronization",
                        [](Parser& parser) { return ParseSwitch(parser, false); });
  // Asking for the property also clears a holder whose connection has ended, so it does not stay
  // "On" after a lost connection.
  registry.AddProperty(PropertyScope::kDatabase, "SynchronizationSchemaChangeActive",
                       [](Session& session, std::string_view) -> PropertyValue {
                         return std::string(LiveHolder(session) ? "On" : "Off");
                       });
}

}  // namespace dbserver::synchronization
