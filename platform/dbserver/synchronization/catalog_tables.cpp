// The catalog of synchronization beside what replication keeps (SYSPUBLICATION, SYSARTICLE,
// SYSARTICLECOL and SYSSYNC), and the tables in which a client in server mode notes its events.
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/synchronization/synchronization.h"

namespace dbserver::synchronization {
namespace {

struct Entry {
  ObjectId id;
  std::string_view statement;
  Access access = Access::kPublic;
};

constexpr auto kTables = std::to_array<Entry>({
    // type: 0 upload insert, 1 upload delete, 2 upload update.
    {309, R"(create table SYS.SYSSYNCSCRIPT(
  pub_object_id unsigned int not null, table_object_id unsigned int not null,
  type unsigned int not null, proc_object_id unsigned int not null,
  primary key (pub_object_id, table_object_id, type)))"},
    {310, R"(create table SYS.SYSCERTIFICATE(
  cert_name varchar(128) primary key, contents long varchar not null))",
     Access::kDbaOnly},
    {311, R"(create table SYS.SYSSYNCPROFILE(
  profile_name varchar(128) primary key, profile_defn long varchar not null))"},
    {312, R"(create table dbo.synchronize_results(
  row_id unsigned bigint default autoincrement primary key, conn_id unsigned int null,
  result_type varchar(128) null, result_time timestamp default current timestamp))"},
    {313, R"(create table dbo.synchronize_parameters(
  row_id unsigned bigint not null references dbo.synchronize_results on delete cascade,
  parm_id unsigned int not null, parm_message long varchar null,
  primary key (row_id, parm_id)))"},
});

}  // namespace

void RegisterCatalogTables(Registry& registry) {
  for (const Entry& entry : kTables) {
    registry.AddSystemTable(entry.id, entry.statement, entry.access);
  }
}

}  // namespace dbserver::synchronization
