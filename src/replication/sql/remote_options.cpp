// Link settings kept in the database as remote options of a message type, for the publisher or for
// a group that it belongs to.
#include <algorithm>
#include <optional>

#include "base/text/trim.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/catalog.h"
#include "replication/sql/remote_commands.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

// Count and smallest id of the rows that the publisher has itself, then of those of its groups; by
// catalog generation.
constexpr const char* kOwnRows[] = {
    "SELECT count(*), min(sup.user_id)\n FROM SYS.SYSUSERPERM sup,\n SYS.SYSREMOTEOPTIONTYPE "
    "srot,\n SYS.SYSREMOTEOPTION sro,\n SYS.SYSREMOTETYPE srt\n WHERE sup.user_id = sro.user_id\n "
    "AND srot.option_id = sro.option_id\n AND srt.type_id = srot.type_id\n AND sup.publishauth = "
    "'Y'\n AND UCASE( srt.type_name ) = ucase( :link_name )\n AND UCASE( srot.\"option\" ) = "
    "ucase( :option )",
    "SELECT count(*), min(sup.user_id)\n FROM SYS.SYSUSERPERM sup,\n SYS.SYSREMOTEOPTIONTYPE "
    "srot,\n SYS.SYSREMOTEOPTION sro,\n SYS.SYSREMOTETYPE srt,\n SYS.SYSOPTIONS so\n WHERE "
    "sup.user_id = sro.user_id\n AND srot.option_id = sro.option_id\n AND srt.type_id = "
    "srot.type_id\n AND sup.user_id = so.\"setting\"\n AND UCASE( so.user_name ) = 'PUBLIC'\n AND "
    "UCASE( so.\"option\" ) = 'DB_PUBLISHER'\n AND UCASE( srt.type_name ) = ucase( :link_name )\n "
    "AND UCASE( srot.\"option\" ) = ucase( :option )",
};
// The same two columns as kOwnRows, so FindOwner can run either. The id here is that of the group
// holding the row, reached through SYSGROUP from the publisher; min() settles which group wins
// when several have the option. Entry 0 finds the publisher by publishauth, entry 1 by the user id
// stored in the PUBLIC option DB_PUBLISHER. The order of the entries must match the index computed
// in SQL_GetRemoteOption.
constexpr const char* kGroupRows[] = {
    "SELECT count(*), min( sro.user_id )\n FROM SYS.SYSUSERPERM sup,\n SYS.SYSREMOTEOPTIONTYPE "
    "srot,\n SYS.SYSREMOTEOPTION sro,\n SYS.SYSREMOTETYPE srt,\n SYS.SYSGROUP ssg\n WHERE "
    "sro.user_id = ssg.group_id\n AND ssg.group_member = sup.user_id\n AND sup.publishauth = "
    "'Y'\n AND srot.option_id = sro.option_id\n AND srt.type_id = srot.type_id\n AND UCASE( "
    "srt.type_name ) = ucase( :link_name )\n AND UCASE( srot.\"option\" ) = ucase( :option )",
    "SELECT count(*), min( sro.user_id )\n FROM SYS.SYSUSERPERM sup,\n SYS.SYSREMOTEOPTIONTYPE "
    "srot,\n SYS.SYSREMOTEOPTION sro,\n SYS.SYSREMOTETYPE srt,\n SYS.SYSGROUP ssg,\n "
    "SYS.SYSOPTIONS so\n WHERE sro.user_id = ssg.group_id\n AND ssg.group_member = sup.user_id\n "
    "AND sup.user_id = so.\"setting\"\n AND UCASE( so.user_name ) = 'PUBLIC'\n AND UCASE( "
    "so.\"option\" ) = 'DB_PUBLISHER'\n AND srot.option_id = sro.option_id\n AND srt.type_id = "
    "srot.type_id\n AND UCASE( srt.type_name ) = ucase( :link_name )\n AND UCASE( "
    "srot.\"option\" ) = ucase( :option )",
};
// Reads the value once FindOwner has given an id. It does not ask who the publisher is, so one
// text serves both catalog generations and both users and groups.
constexpr const char kSetting[] =
    "SELECT sro.\"setting\"\n FROM SYS.SYSREMOTEOPTIONTYPE srot,\n SYS.SYSREMOTEOPTION sro,\n "
    "SYS.SYSREMOTETYPE srt\n WHERE srot.option_id = sro.option_id\n AND srt.type_id = "
    "srot.type_id\n AND UCASE( srt.type_name ) = ucase( :link_name )\n AND UCASE( "
    "srot.\"option\" ) = ucase( :option )\n AND sro.user_id = :user_or_group_id";

// The user or group whose row holds the setting, if any.
an_sql_result FindOwner(a_sql_connect& conn, const char* query, std::string_view link_name,
                        std::string_view option, std::optional<uint32_t>& owner) {
  int32_t count = 0;
  owner.reset();
  // An aggregate without GROUP BY gives one row even when nothing matches: count 0 and a NULL
  // minimum, which is why owner is optional. Every query passed in names :link_name before
  // :option, the order of the values here.
  const sql::Status status = conn.db.Select({count, owner}, query, link_name, option);
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  // Callers test only owner, so "no match" must always show as an empty one. Finding nothing is a
  // success, not SQL_NO_DATA.
  if (count <= 0) owner.reset();
  return SQL_SUCCESS;
}

}  // namespace

int SQL_NoRemoteOptionsSet(a_sql_connect& conn) {
  int32_t count = 0;
  // Counts the option definitions, not the values in SYSREMOTEOPTION, so an option that is defined
  // but set for nobody still counts.
  const sql::Status status =
      conn.db.Select({count}, "SELECT count(*) FROM SYS.SYSREMOTEOPTIONTYPE");
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  return count <= 0 ? 1 : 0;
}

an_sql_result SQL_GetRemoteOption(a_sql_connect& conn, std::string_view link_name,
                                  std::string_view option, std::string& value,
                                  size_t max_value_len) {
  // Cleared before anything can fail, so that an error or a missing option leaves "" and not the
  // caller's earlier text.
  value.clear();
  // Index into kOwnRows and kGroupRows: any version other than DBV_NEW_CATALOG uses entry 0.
  const size_t generation = conn.sqlinfo->db_version == DBV_NEW_CATALOG ? 1 : 0;
  std::optional<uint32_t> owner;
  an_sql_result result = FindOwner(conn, kOwnRows[generation], link_name, option, owner);
  // Groups are asked only when the first lookup worked and found nothing, so the publisher's own
  // row wins over any group's. If only groups 7 and 12 have the option, owner becomes 7.
  if (result == SQL_SUCCESS && !owner) {
    result = FindOwner(conn, kGroupRows[generation], link_name, option, owner);
  }
  // Without an owner this returns SQL_SUCCESS with value still empty; a caller cannot tell that
  // from a setting that is itself empty.
  if (result != SQL_SUCCESS || !owner) return result;

  // Optional because the stored setting may be NULL, which is then read as "".
  std::optional<std::string> setting;
  const sql::Status status = conn.db.Select({setting}, kSetting, link_name, option, *owner);
  if (result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) return result;
  const std::string text = setting.value_or("");
  // Trailing blanks go before the length limit is applied, so they do not use it up: "abc  " with
  // a limit of 2 gives "ab". The result is a view into text, which therefore has to stay a named
  // local until value has been assigned.
  const std::string_view kept = TrimRight(text, " ");
  value = kept.substr(0, std::min(kept.size(), max_value_len));
  return SQL_SUCCESS;
}

// Reads prefer the publisher's own row, so that is where a setting goes; and it counts at once.
an_sql_result SQL_SetRemoteOption(a_sql_connect& conn, std::string_view link_name,
                                  std::string_view option, std::string_view value) {
  std::string publisher;
  // The option is stored under the publisher's name, so without a publisher there is nowhere to
  // put it. SQL_NO_DATA is turned into a reported failure here; other codes pass through
  // unchanged.
  if (const an_sql_result result = SQL_GetPublisher(conn, publisher); result != SQL_SUCCESS) {
    if (result == SQL_NO_DATA) {
      MessageByID(conn.sqlinfo->error_rtn, msg::kReplNoPublisherForOption, option, link_name);
      return SQL_FAILURE;
    }
    return result;
  }
  // The values become part of the statement text, so each is quoted by its role: link name and the
  // pair of publisher and option as identifiers, the value as a literal.
  const std::string statement = "SET REMOTE " + QuoteIdentifier(link_name) + " OPTION " +
                                QuoteIdentifier(publisher, option) + " = " + QuoteLiteral(value);
  const an_sql_result result = SQL_ExecuteImmediate(conn, statement);
  return result == SQL_SUCCESS ? SQL_Commit(conn) : result;
}

}  // namespace admintool
