// The catalog of replication, and the database options that a replication agent reads.
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/replication.h"

namespace dbserver::replication {
namespace {

// One table or view of the catalog. The order of `kTables` matters: an entry refers only to
// SYSUSER and SYSTAB, which are not among the entries, or to entries above it. SYSARTICLECOL (306)
// references SYSARTICLE (305), which references SYSPUBLICATION (304), and the views come last
// because they read those tables. An entry moved above one that it names would be handed to the
// registry before its target.
struct Entry {
  // Written out and different in each entry: 300 to 308 for the tables, 350 to 352 for the views.
  // It does not follow from the place in the array, so adding an entry renumbers none of the
  // others.
  ObjectId id;
  // Views a string literal, which lasts as long as the program. The keys in these statements bind
  // whoever writes the rows: (creator, folded_name) keeps one owner from having two publications
  // whose names fold alike, while `subscribe_by` in the key of SYSSUBSCRIPTION lets one user
  // subscribe to a publication several times with different values. SYSREMOTEUSERS uses key joins,
  // which take their conditions from foreign keys, so it depends on the `references` clauses of
  // SYSREMOTEUSER.
  std::string_view statement;
};

// Positions are unsigned integers, so that the catalog compares them as numbers.
constexpr auto kTables = std::to_array<Entry>({
    {300, R"(create table SYS.SYSREMOTETYPE(
  type_id smallint primary key, type_name varchar(128) not null unique,
  publisher_address long varchar not null, remarks long varchar))"},
    {301, R"(create table SYS.SYSREMOTEUSER(
  user_id unsigned int primary key references SYS.SYSUSER, consolidate char(1) not null,
  type_id smallint not null references SYS.SYSREMOTETYPE, address long varchar not null,
  frequency char(1) not null, send_time time null, log_send unsigned bigint null,
  time_sent timestamp null, log_sent unsigned bigint not null,
  confirm_sent unsigned bigint not null, send_count unsigned int not null,
  resend_count unsigned int not null, time_received timestamp null,
  log_received unsigned bigint not null, confirm_received unsigned bigint null,
  receive_count unsigned int not null, rereceive_count unsigned int not null))"},
    {302, R"(create table SYS.SYSREMOTEOPTIONTYPE(
  option_id unsigned int primary key, type_id smallint not null references SYS.SYSREMOTETYPE,
  "option" varchar(128) not null))"},
    {303, R"(create table SYS.SYSREMOTEOPTION(
  option_id unsigned int references SYS.SYSREMOTEOPTIONTYPE,
  user_id unsigned int references SYS.SYSUSER, "setting" varchar(255) not null,
  primary key (option_id, user_id)))"},
    {304, R"(create table SYS.SYSPUBLICATION(
  publication_id unsigned int primary key, creator unsigned int not null references SYS.SYSUSER,
  publication_name varchar(128) not null, folded_name varbinary(128) not null,
  remarks long varchar, sync_type unsigned int not null default 0,
  object_id unsigned int not null unique, unique (creator, folded_name)))"},
    {305, R"(create table SYS.SYSARTICLE(
  publication_id unsigned int references SYS.SYSPUBLICATION,
  table_id unsigned int references SYS.SYSTAB, where_expr long varchar,
  subscribe_by_expr long varchar, query char(1) not null,
  primary key (publication_id, table_id)))"},
    {306, R"(create table SYS.SYSARTICLECOL(
  publication_id unsigned int, table_id unsigned int, column_id unsigned int,
  primary key (publication_id, table_id, column_id), foreign key references SYS.SYSARTICLE))"},
    {307, R"(create table SYS.SYSSUBSCRIPTION(
  publication_id unsigned int references SYS.SYSPUBLICATION,
  user_id unsigned int references SYS.SYSUSER, subscribe_by varchar(128) not null,
  created unsigned bigint not null, started unsigned bigint null,
  primary key (publication_id, user_id, subscribe_by)))"},
    {308, R"(create table SYS.SYSSYNC(
  sync_id unsigned int primary key, type char(1) not null,
  publication_id unsigned int null references SYS.SYSPUBLICATION,
  user_id unsigned int null, site_name varchar(128) null, progress unsigned bigint null,
  "option" long varchar null, server_connect long varchar null,
  server_conn_type long varchar null, last_download_time timestamp null,
  last_upload_time timestamp not null default '1900-01-01 00:00:00',
  created unsigned bigint null, log_sent unsigned bigint null,
  generation_number int not null default 0, extended_state varchar(1024) null,
  subscription_name varchar(128) null, server_protocol bigint null,
  script_version varchar(128) null))"},
    {350, R"(create view SYS.SYSREMOTEUSERS as select user_name, consolidate, type_name, address,
  frequency, send_time, log_send, time_sent, log_sent, confirm_sent, send_count, resend_count,
  time_received, log_received, confirm_received, receive_count, rereceive_count
  from SYS.SYSREMOTEUSER r key join SYS.SYSUSER key join SYS.SYSREMOTETYPE)"},
    {351, R"(create view SYS.SYSPUBLICATIONS as
  select user_name as creator, publication_name, remarks
  from SYS.SYSPUBLICATION p, SYS.SYSUSER u where u.user_id = p.creator)"},
    {352, R"(create view SYS.SYSSUBSCRIPTIONS as
  select publication_name, u.user_name, subscribe_by, created, started
  from SYS.SYSSUBSCRIPTION s, SYS.SYSPUBLICATION p, SYS.SYSUSER u
  where p.publication_id = s.publication_id and u.user_id = s.user_id)"},
});

}  // namespace

// Hands the registry the definitions only; no row is written here. Option defaults are text even
// where they stand for a number, as the "6" of `compression` does. The options marked `kSwitch`
// start as On or Off, and the others keep the kind that OptionDef has by default.
void RegisterCatalogTables(Registry& registry) {
  // Goes through the array from first to last, which is what puts a referenced table before those
  // that reference it.
  for (const Entry& entry : kTables) registry.AddSystemTable(entry.id, entry.statement);

  using Kind = OptionDef::Kind;
  // A new database compresses its messages, and keeps the settings of its links in the catalog.
  const auto options = std::to_array<OptionDef>({
      {"compression", "6"},  // the agent also takes -1, for none
      {"external_remote_options", "Off", Kind::kSwitch},
      {"verify_all_columns", "Off", Kind::kSwitch},
      {"send_5002", "Off", Kind::kSwitch},
      {"bouncing_deletes", "On", Kind::kSwitch},
      {"bouncing_updates", "Off", Kind::kSwitch},
      {"qualify_owners", "On", Kind::kSwitch},
      {"quote_all_identifiers", "Off", Kind::kSwitch},
      {"subscribe_by_remote", "Off", Kind::kSwitch},
      {"save_remote_passwords", "On", Kind::kSwitch},
      {"replication_error", ""},
      {"replication_error_piece", ""},
      {"co_time_format", ""},
      {"co_date_format", ""},
      {"co_timestamp_format", ""},
      {"co_timestamp_with_time_zone_format", ""},
  });
  // Unlike `kTables`, the array is local and ends with this call, so nothing may keep a pointer to
  // one of its elements.
  for (const OptionDef& option : options) registry.AddOption(option);
}

}  // namespace dbserver::replication
