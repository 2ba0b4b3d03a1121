#include "sql/cursors/properties.h"

#include "base/text/bounded.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

sql::Status SelectProperty(sql::Connection& db, std::optional<std::string>& value,
                           a_property_id scope, std::string_view property, const char* ext_parm) {
  switch (scope) {
    case PROPERTY_ENGINE:
      return db.Select({value}, "SELECT property( :property ) ", property);
    case PROPERTY_DATABASE:
      return db.Select({value}, "SELECT db_property( :property ) ", property);
    case PROPERTY_EXTENDED_DATABASE:
      return db.Select({value}, "SELECT db_extended_property( :property, :ext_parm ) ", property,
                       ext_parm);
    case PROPERTY_CONNECTION:
      return db.Select({value}, "SELECT connection_property( :property ) ", property);
  }
  return {};
}

}  // namespace

std::optional<std::string> GetDBProperty(a_cursor_state& cs, a_property_id scope,
                                         std::string_view property, const char* charset,
                                         const char* ext_parm) {
  std::string old_charset;
  const bool switched = charset != nullptr && ChangeCharset(cs, charset, &old_charset);
  std::optional<std::string> value;
  Require(cs, SelectProperty(cs.connection, value, scope, property, ext_parm));
  if (switched && !ChangeCharset(cs, old_charset)) SQLFatalError(cs, cs.errorrtn, true);
  return value;
}

bool get_property(a_cursor_state& cs, a_property_id scope, std::string_view name, char* buffer,
                  size_t len) {
  const std::optional<std::string> value = GetDBProperty(cs, scope, name);
  return value && value->size() < len && ut_strcpy(buffer, len, value->c_str());
}

std::optional<std::string> GetDBCharset(a_cursor_state& cs) {
  return GetDBProperty(cs, PROPERTY_DATABASE, "charset");
}

std::optional<std::string> GetConnCharset(a_cursor_state& cs) {
  return GetDBProperty(cs, PROPERTY_CONNECTION, "charset");
}

bool ChangeCharset(a_cursor_state& cs, ZString new_cs, std::string* old_cs) {
  if (old_cs != nullptr) *old_cs = GetConnCharset(cs).value_or("");
  if (!cs.connection.SetCharset(new_cs)) return false;
  cs.charset = GetConnCharset(cs).value_or("");
  return true;
}

void SetNCharCharset(a_cursor_state& cs, ZString charset) {
  (void)cs.connection.SetNCharCharset(charset);
}

std::string CharSetConvert(a_cursor_state& cs, std::string_view str, std::string_view destcharset,
                           std::string_view srccharset) {
  constexpr size_t kGreatestGrowth = 3;
  sql::Statement convert = cs.connection.Prepare("SELECT CSCONVERT( :src, :destcs, :srccs )");
  Require(cs, convert.status());
  sql::Descriptor result(1);
  result[0].Allocate(DT_LONGBINARY, kGreatestGrowth * str.size());
  const sql::Status status =
      convert.ExecuteWith(sql::Bind({AsBytes(str), destcharset, srccharset}), 1, &result);
  return std::string(status.clean() && !result[0].is_null() ? result[0].bytes() : str);
}

std::string GetTableCharset(a_cursor_state& cs, std::string_view owner, std::string_view table,
                            const char* authority) {
  if (TableHasNCharColumns(cs, owner, table)) return "UTF-8";
  std::string label;
  Require(cs, authority != nullptr
                  ? cs.connection.Select(
                        {label}, "SELECT db_extended_property( 'Charset', :authority ) ", authority)
                  : cs.connection.Select({label}, "SELECT db_property( 'Charset' ) "));
  return label;
}

bool TableHasNCharColumns(a_cursor_state& cs, std::string_view owner, std::string_view table) {
  int found = 0;
  (void)cs.connection.Select(
      {found},
      "SELECT if exists( SELECT * FROM SYS.SYSUSERPERM u"
      " JOIN SYS.SYSTABLE t ON t.creator = u.user_id"
      " JOIN SYS.SYSCOLUMN c ON c.table_id = t.table_id"
      " JOIN SYS.SYSDOMAIN d ON d.domain_id = c.domain_id"
      " WHERE u.user_name = :owner_name AND t.table_name = :table_name"
      " AND d.domain_name IN ( 'nchar', 'nvarchar', 'long nvarchar' ) ) then 1 else 0 endif",
      owner, table);
  return !DisplayIfSQLError(cs, /*clear=*/false) && found != 0;
}

bool IsTableEmpty(a_cursor_state& cs, std::string_view user_name, std::string_view table_name) {
  int has_rows = 0;
  Require(cs, cs.connection.Select({has_rows}, "select if exists(select * from " +
                                                   QuoteIdentifier(user_name, table_name) +
                                                   ") then 1 else 0 endif"));
  return has_rows == 0;
}

bool GetDBInfo(a_cursor_state& cs, a_sysinfo& sysinfo) {
  sysinfo.valid_data = false;
  std::string encryption, blank_padding, case_sensitivity, collation;
  (void)cs.connection.Select(
      {sysinfo.page_size, encryption, blank_padding, case_sensitivity, collation},
      "SELECT db_property( 'PageSize' ),"
      " if db_property( 'Encryption' ) <> 'None' then 'Y' else 'N' endif,"
      " if upper( db_property( 'BlankPadding' ) ) <> 'OFF' then 'Y' else 'N' endif,"
      " if upper( db_property( 'CaseSensitive' ) ) <> 'OFF' then 'Y' else 'N' endif,"
      " nullif( db_property( 'Collation' ), 'internal' )");
  if (DisplayIfSQLError(cs, /*clear=*/false)) return false;

  sysinfo.valid_data = true;
  sysinfo.encryption = encryption == "Y";
  sysinfo.blank_padding = blank_padding == "Y";
  sysinfo.case_sensitivity = case_sensitivity == "Y";
  if (collation.size() >= sizeof sysinfo.default_collation) return false;  // it would be cut
  ut_strcpy(sysinfo.default_collation, sizeof sysinfo.default_collation, collation.c_str());
  return true;
}

int GetEngineVersion(a_cursor_state& cs) {
  int version = 0;
  (void)cs.connection.Select({version},
                             "SELECT cast( cast( substr(@@version,1,2) as float) as int) ");
  return version;
}

}  // namespace admintool
