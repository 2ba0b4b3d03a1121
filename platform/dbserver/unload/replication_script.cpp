#include "dbserver/unload/replication_script.h"

#include <map>
#include <set>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/replication.h"
#include "dbserver/unload/work_area.h"

namespace dbserver {
namespace {

class ReplicationWriter {
 public:
  ReplicationWriter(Session& session, const Selection& selection, const Ddl& ddl)
      : session_(session), ddl_(ddl), keep_state_(IsSet(session, "@preserve_ids")) {
    for (const TableDefPtr& table : selection.tables) tables_[table->id] = table;
  }

  Result<std::string> Write() {
    if (!subscriber_.empty()) {
      TRY(ForSubscriber());
      return std::move(text_);
    }
    TRY(MessageTypes());
    TRY(Publisher());
    TRY(RemoteUsers());
    TRY(RemoteOptions());
    TRY(Publications());
    TRY(Subscriptions());
    return std::move(text_);
  }

 private:
  template <typename... Pieces>
  void Add(const Pieces&... pieces) {
    text_ += ddl_.Batch(Concat(pieces...));
  }
  std::string Name(const Value& name) const { return ddl_.Name(name.bytes()); }
  // Texts keep NULL apart from the empty text, so numbers and times are cast to them.
  std::string Argument(const Value& value) const {
    return value.is_null() ? "NULL" : ddl_.Literal(value.bytes());
  }

  Status ForSubscriber();
  Status MessageTypes();
  Status Publisher();
  Status RemoteUsers();
  Status RemoteOptions();
  Status Publications();
  Result<bool> IsSubscribed(ObjectId publication) {
    return !TRY(session_.Query("select first 1 from SYS.SYSSUBSCRIPTION s join SYS.SYSUSER u"
                               " on u.user_id = s.user_id where s.publication_id = ?"
                               " and u.user_name = ?",
                               {Value::Integer(publication), Value::Text(subscriber_)}))
                .empty();
  }
  Result<std::string> Article(ObjectId publication, const TableDef& table, const Row& article);
  Status Subscriptions();

  Session& session_;
  const Ddl& ddl_;
  // The positions mean something only where the log goes on from the source's.
  const bool keep_state_;
  // In an extraction, whose database is made: there it is the publisher, and the publisher here is
  // its consolidated user.
  const std::string subscriber_ =
      IsSet(session_, "@extracting") ? VariableText(session_, "@subscriber_username") : "";
  std::map<ObjectId, TableDefPtr> tables_;
  std::set<int64_t> publications_;  // those that the script makes
  std::string text_;
};

Status ReplicationWriter::ForSubscriber() {
  const Value subscriber = Value::Text(subscriber_);
  const std::vector<Row> link =
      TRY(session_.Query("select r.type_id, r.address from SYS.SYSREMOTEUSER r join SYS.SYSUSER u"
                         " on u.user_id = r.user_id where u.user_name = ?",
                         {subscriber}));
  if (link.empty()) return Fail(Code::kUnknownUser, "'", subscriber_, "' is not a remote user.");
  const std::vector<Row> publisher =
      TRY(session_.Query("select user_name from SYS.SYSUSERPERMS where publishauth = 'Y'"));
  if (publisher.empty()) return Fail(Code::kItemNotFound, "The database has no publisher.");

  std::string type;
  for (const Row& row : TRY(session_.Query("select type_id, type_name, publisher_address from "
                                           "SYS.SYSREMOTETYPE order by type_id"))) {
    const bool used = row[0].integer() == link[0][0].integer();
    Add("CREATE REMOTE MESSAGE TYPE ", Name(row[1]), " ADDRESS ",
        used ? Argument(link[0][1]) : "''");
    if (used) type = Concat(Name(row[1]), " ADDRESS ", Argument(row[2]));
  }
  Add("GRANT PUBLISH TO ", ddl_.Name(subscriber_));
  Add("GRANT CONSOLIDATE TO ", Name(publisher[0][0]), " TYPE ", type);
  TRY(Publications());

  for (const Row& row :
       TRY(session_.Query("select s.publication_id, pu.user_name, publication_name, subscribe_by"
                          " from SYS.SYSSUBSCRIPTION s"
                          " join SYS.SYSPUBLICATION p on p.publication_id = s.publication_id"
                          " join SYS.SYSUSER pu on pu.user_id = p.creator"
                          " join SYS.SYSUSER u on u.user_id = s.user_id where u.user_name = ?"
                          " order by s.publication_id, subscribe_by",
                          {subscriber}))) {
    if (!publications_.contains(row[0].integer())) continue;
    const std::string value = row[3].bytes().empty() ? "" : " (" + Argument(row[3]) + ')';
    const std::string what = Concat(" SUBSCRIPTION TO ", Name(row[1]), '.', Name(row[2]), value,
                                    " FOR ", Name(publisher[0][0]));
    Add("CREATE", what);
    Add("START", what);
  }
  return {};
}

Status ReplicationWriter::MessageTypes() {
  for (const Row& row : TRY(session_.Query(
           "select type_name, publisher_address from SYS.SYSREMOTETYPE order by type_id"))) {
    Add("CREATE REMOTE MESSAGE TYPE ", Name(row[0]), " ADDRESS ", Argument(row[1]));
  }
  return {};
}

Status ReplicationWriter::Publisher() {
  for (const Row& row :
       TRY(session_.Query("select user_name from SYS.SYSUSERPERMS where publishauth = 'Y'"))) {
    Add("GRANT PUBLISH TO ", Name(row[0]));
  }
  return {};
}

Status ReplicationWriter::RemoteUsers() {
  for (const Row& row : TRY(session_.Query(
           "select u.user_name, consolidate, type_name, address, frequency, cast(send_time as "
           "varchar(40)),"
           " cast(log_send as varchar(40)), cast(time_sent as varchar(40)), cast(log_sent as "
           "varchar(40)), cast(confirm_sent as varchar(40)),"
           " cast(send_count as varchar(40)), cast(resend_count as varchar(40)), "
           "cast(time_received as varchar(40)),"
           " cast(log_received as varchar(40)), cast(confirm_received as varchar(40)), "
           "cast(receive_count as varchar(40)),"
           " cast(rereceive_count as varchar(40))"
           " from SYS.SYSREMOTEUSER r join SYS.SYSUSER u on u.user_id = r.user_id"
           " join SYS.SYSREMOTETYPE t on t.type_id = r.type_id order by r.user_id"))) {
    const std::string& frequency = row[4].bytes();
    const std::string sending = frequency == "P"   ? " SEND EVERY " + Argument(row[5])
                                : frequency == "D" ? " SEND AT " + Argument(row[5])
                                                   : "";
    Add("GRANT ", row[1].bytes() == "Y" ? "CONSOLIDATE" : "REMOTE", " TO ", Name(row[0]), " TYPE ",
        Name(row[2]), " ADDRESS ", Argument(row[3]), sending);
    if (!keep_state_) continue;
    std::string state;
    for (size_t i = 6; i < row.size(); ++i) state += ", " + Argument(row[i]);
    Add("CALL qd_unload_restore_remote_user( ", Argument(row[0]), state, " )");
  }
  return {};
}

Status ReplicationWriter::RemoteOptions() {
  for (const Row& row : TRY(session_.Query(
           "select t.type_name, u.user_name, ot.\"option\", o.setting"
           " from SYS.SYSREMOTEOPTION o"
           " join SYS.SYSREMOTEOPTIONTYPE ot on ot.option_id = o.option_id"
           " join SYS.SYSREMOTETYPE t on t.type_id = ot.type_id"
           " join SYS.SYSUSER u on u.user_id = o.user_id order by o.option_id, o.user_id"))) {
    Add("SET REMOTE ", Name(row[0]), " OPTION ", Name(row[1]), '.', Name(row[2]), " = ",
        Argument(row[3]));
  }
  return {};
}

// Only of the tables that the new database gets.
Status ReplicationWriter::Publications() {
  for (const Row& publication : TRY(session_.Query(
           "select publication_id, user_name, publication_name from SYS.SYSPUBLICATION p"
           " join SYS.SYSUSER u on u.user_id = p.creator order by publication_id"))) {
    const ObjectId id = static_cast<ObjectId>(publication[0].integer());
    if (!subscriber_.empty() && !TRY(IsSubscribed(id))) continue;
    std::string articles;
    for (const Row& article :
         TRY(session_.Query("select table_id, where_expr, subscribe_by_expr from SYS.SYSARTICLE"
                            " where publication_id = ? order by table_id",
                            {Value::Integer(id)}))) {
      const auto table = tables_.find(static_cast<ObjectId>(article[0].integer()));
      if (table == tables_.end()) continue;
      articles += (articles.empty() ? "" : ",\n  ") + TRY(Article(id, *table->second, article));
    }
    if (articles.empty()) continue;
    publications_.insert(id);
    Add("CREATE PUBLICATION ", Name(publication[1]), '.', Name(publication[2]), " (\n  ", articles,
        ")");
  }
  return {};
}

Result<std::string> ReplicationWriter::Article(ObjectId publication, const TableDef& table,
                                               const Row& article) {
  std::string columns;
  for (const Row& row : TRY(session_.Query(
           "select column_id from SYS.SYSARTICLECOL where publication_id = ? and table_id = ?"
           " order by column_id",
           {Value::Integer(publication), Value::Integer(table.id)}))) {
    for (const ColumnDef& column : table.columns) {
      if (column.id != row[0].integer()) continue;
      columns += (columns.empty() ? " (" : ", ") + ddl_.Name(column.name);
    }
  }
  if (!columns.empty()) columns += ')';
  std::string text = Concat("TABLE ", ddl_.Name(table), columns);
  if (!article[1].is_null()) text += " WHERE " + article[1].bytes();
  if (!article[2].is_null()) text += " SUBSCRIBE BY " + article[2].bytes();
  return text;
}

Status ReplicationWriter::Subscriptions() {
  for (const Row& row : TRY(session_.Query(
           "select s.publication_id, pu.user_name, publication_name, u.user_name, subscribe_by,"
           " cast(created as varchar(40)), cast(started as varchar(40))"
           " from SYS.SYSSUBSCRIPTION s"
           " join SYS.SYSPUBLICATION p on p.publication_id = s.publication_id"
           " join SYS.SYSUSER pu on pu.user_id = p.creator"
           " join SYS.SYSUSER u on u.user_id = s.user_id"
           " order by s.publication_id, s.user_id, subscribe_by"))) {
    if (!publications_.contains(row[0].integer())) continue;
    const std::string publication = Name(row[1]) + '.' + Name(row[2]);
    const std::string value = row[4].bytes().empty() ? "" : " (" + Argument(row[4]) + ')';
    const std::string what = Concat(" SUBSCRIPTION TO ", publication, value, " FOR ", Name(row[3]));
    Add("CREATE", what);
    if (keep_state_) {
      Add("CALL qd_unload_restore_subscription( ", Argument(row[1]), ", ", Argument(row[2]), ", ",
          Argument(row[3]), ", ", Argument(row[4]), ", ", Argument(row[5]), ", ", Argument(row[6]),
          " )");
    } else if (!row[6].is_null()) {
      Add("START", what);
    }
  }
  return {};
}

// The positions of a remote user, as an earlier database of the same log had them.
Status RestoreRemoteUser(ProcedureCall& call) {
  Session& session = call.session;
  const replication::RemoteUser user =
      TRY(replication::GetRemoteUser(session, call.arguments[0].bytes()));
  Row inputs(call.arguments.begin() + 1, call.arguments.end());
  inputs.push_back(Value::Integer(user.id));
  return session.Run(
      "update SYS.SYSREMOTEUSER set log_send = ?, time_sent = ?, log_sent = ?, confirm_sent = ?,"
      " send_count = ?, resend_count = ?, time_received = ?, log_received = ?,"
      " confirm_received = ?, receive_count = ?, rereceive_count = ? where user_id = ?",
      inputs);
}

Status RestoreSubscription(ProcedureCall& call) {
  Session& session = call.session;
  const Row& arguments = call.arguments;
  const std::vector<Row> found = TRY(session.Query(
      "select s.publication_id, s.user_id from SYS.SYSSUBSCRIPTION s"
      " join SYS.SYSPUBLICATION p on p.publication_id = s.publication_id"
      " join SYS.SYSUSER pu on pu.user_id = p.creator join SYS.SYSUSER u on u.user_id = s.user_id"
      " where pu.user_name = ? and p.publication_name = ? and u.user_name = ?"
      " and s.subscribe_by = ?",
      {arguments[0], arguments[1], arguments[2], arguments[3]}));
  if (found.empty()) {
    return Fail(Code::kItemNotFound, "User '", arguments[2].bytes(), "' has no such subscription.");
  }
  return session.Run(
      "update SYS.SYSSUBSCRIPTION set created = ?, started = ?"
      " where publication_id = ? and user_id = ? and subscribe_by = ?",
      {arguments[4], arguments[5], found[0][0], found[0][1], arguments[3]});
}

}  // namespace

Result<std::vector<const ColumnDef*>> ExtractedColumns(Session& session, const TableDef& table) {
  std::set<int64_t> ids;
  bool all = false;
  for (const Row& article :
       TRY(session.Query("select a.publication_id, (select count(*) from SYS.SYSARTICLECOL c"
                         " where c.publication_id = a.publication_id and c.table_id = a.table_id)"
                         " from SYS.SYSARTICLE a where a.table_id = ? and a.publication_id in"
                         " (select publication_id from SYS.SYSSUBSCRIPTION s join SYS.SYSUSER u"
                         " on u.user_id = s.user_id where u.user_name = ?)",
                         {Value::Integer(table.id),
                          Value::Text(VariableText(session, "@subscriber_username"))}))) {
    all |= article[1].integer() == 0;
    for (const Row& column : TRY(session.Query(
             "select column_id from SYS.SYSARTICLECOL where publication_id = ? and table_id = ?",
             {article[0], Value::Integer(table.id)}))) {
      ids.insert(column[0].integer());
    }
  }
  std::vector<const ColumnDef*> columns;
  for (const ColumnDef& column : table.columns) {
    if (all || ids.contains(column.id)) columns.push_back(&column);
  }
  return columns;
}

Status FillExtractedColumns(Session& session, const Selection& selection) {
  TRY(Work(session, "delete from qd_extract_columns"));
  for (const TableDefPtr& table : selection.tables) {
    for (const ColumnDef* column : TRY(ExtractedColumns(session, *table))) {
      TRY(Work(session, "insert into qd_extract_columns values (?, ?, ?)",
               {Value::Integer(table->id), Value::Integer(column->id), Value::Text(column->name)}));
    }
  }
  return {};
}

Result<std::string> ReplicationScript(Session& session, const Selection& selection,
                                      const Ddl& ddl) {
  return ReplicationWriter(session, selection, ddl).Write();
}

void RegisterReplicationRestore(Registry& registry) {
  constexpr Access kDba = Access::kDbaOnly;
  registry.AddProcedure(
      "qd_unload_restore_remote_user(in user_name char(128), in log_send unsigned bigint,"
      " in time_sent timestamp, in log_sent unsigned bigint, in confirm_sent unsigned bigint,"
      " in send_count unsigned int, in resend_count unsigned int, in time_received timestamp,"
      " in log_received unsigned bigint, in confirm_received unsigned bigint,"
      " in receive_count unsigned int, in rereceive_count unsigned int)",
      kDba, RestoreRemoteUser);
  registry.AddProcedure(
      "qd_unload_restore_subscription(in owner char(128), in publication char(128),"
      " in user_name char(128), in subscribe_by varchar(128), in created unsigned bigint,"
      " in started unsigned bigint)",
      kDba, RestoreSubscription);
}

}  // namespace dbserver
