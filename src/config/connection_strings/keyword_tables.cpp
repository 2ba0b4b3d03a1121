#include "config/connection_strings/keyword_tables.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace admintool {
namespace {

constexpr ValueCheck kAnyValue = nullptr;
constexpr ValueCheck kYesNo = post_process_yesno;
constexpr ValueCheck kNumber = post_process_nonneg_int;
constexpr bool kSuboptions = true;

constexpr std::string_view kServerNameAlternates[] = {"Server", "ENG", "EngineName"};
constexpr std::string_view kDataSourceNameAlternates[] = {"DSN", "Data Source"};
constexpr std::string_view kMSApplicationsAlternates[] = {"MSApp", "KeysInSQLStatistics"};

// The order of the rows is fixed: an index is a slot. See keyword_slots.h.

constexpr a_key_value_map kClientRows[] = {
    {"UserID", "UID"},
    {"Password", "PWD"},
    {"DatabaseName", "DBN"},
    {"DatabaseFile", "DBF"},
    {"DatabaseSwitches", "DBS"},
    {"ServerName", {}, kServerNameAlternates},
    {"Unconditional", "UNC", {}, kYesNo},
    {"StartLine", "START", {}, kAnyValue, kSuboptions},
    {"ConnectionName", "CON"},
    {"AutoStop", "ASTOP", {}, kYesNo},
    {"DataSourceName", {}, kDataSourceNameAlternates},
    {"Integrated", "INT", {}, kYesNo},
    {"FileDataSourceName", "FILEDSN"},
    {"EncryptedPassword", "ENP"},
    {"CommBufferSize", "CBSIZE", {}, kNumber},
    {"Debug", "DBG", {}, kYesNo},
    {"Encryption", "ENC", {}, kAnyValue, kSuboptions},
    {"LivenessTimeout", "LTO", {}, kNumber},
    {"LogFile", "LOG"},
    {"DisableMultiRowFetch", "DMRF", {}, kYesNo},
    {"CommLinks", "LINKS", {}, kAnyValue, kSuboptions},
    {"AutoStart", "ASTART", {}, kYesNo},
    {"Charset", "CS"},
    {"ForceStart", "FORCE", {}, kYesNo},
    {"PktDump", "DUMP"},
    {"AppInfo", "APP"},
    {"PrefetchRows", "PROWS", {}, kNumber},
    {"PrefetchBuffer", "PBUF", {}, kNumber},
    {"DatabaseKey", "DBKEY"},
    {"Compress", "COMP", {}, kYesNo},
    {"CompressionThreshold", "COMPTH", {}, kNumber},
    {"IdleTimeout", "IDLE", {}, kNumber},
    {"Language", "LANG"},
    {"LazyClose", "LCLOSE", {}, post_process_yesnoauto},
    {"IgnoreSQLCONNECT", {}, {}, kYesNo},
    {"IgnoreCache", {}, {}, kYesNo},
    {"RetryConnectionTimeout", "RetryConnTO", {}, kNumber},
    {"Kerberos", "KRB"},
    {"TraceLevel", "TRACE"},
    {"TraceLog", "TLOG"},
    {"NewPassword", "NEWPWD"},
    {"Elevate", {}, {}, kYesNo},
    {"ConnectionPool", "CPOOL", {}, kAnyValue, kSuboptions},
    {"Host"},
    {"NodeType", "NODE"},
    {"AppConnTimeout", {}, {}, kNumber},
    {"LogicalServer", "LS"},
    {"Redirect", {}, {}, kYesNo},
    {"SecurityToken"},
};

constexpr a_key_value_map kOdbcRows[] = {
    {"Description"},
    {"MSApplications", {}, kMSApplicationsAlternates, kYesNo},
    {"PreventNotCapable", {}, {}, kYesNo},
    {"TranslationName"},
    {"TranslationDLL"},
    {"TranslationOption"},
    {"Driver"},
    {"LazyAutocommit", {}, {}, kYesNo},
    {"LazierAutocommit", {}, {}, kYesNo},
    {"AutoPreCommit", {}, {}, kYesNo},
    {"VBRDO", {}, {}, kYesNo},
    {"DescribeCursor"},
    {"IsolationLevel"},
    {"Delphi"},
    {"SAVEFILE"},
    {"InitString", {}, {}, kAnyValue, kSuboptions},
    {"GetTypeInfoChar", {}, {}, kYesNo},
    {"PrefetchOnOpen", {}, {}, kYesNo},
    {"SuppressWarnings", {}, {}, kYesNo},
    {"Database"},
    {"Escape"},
    {"MatView"},
    {"SuppressInfoForDataTypes"},
};

constexpr a_key_value_map kTlsRows[] = {
    {"trusted_certificates"},
    {"certificate_company", "company"},
    {"certificate_name", "name"},
    {"certificate_unit", "unit"},
    {"identity"},
    {"identity_password"},
    {"tls_type"},
    {"fips", {}, {}, kYesNo},
};

constexpr a_key_value_map kTcpipRows[] = {
    {"Host", "IP"},
    {"Broadcast", "BCAST"},
    {"Timeout", "TO"},
    {"DoBroadcast", "DoBroad"},
    {"Port", "ServerPort"},
    {"MyIP", "Me"},
    {"ReceiveBufferSize", "RcvBufSz"},
    {"SendBufferSize", "SndBufSz"},
    {"LocalOnly", "LO"},
    {"ClientPort", "CPort"},
    {"VerifyServerName", "Verify"},
    {"LDAP", "LDAP"},
    {"ipv6", "v6"},
};

constexpr a_key_value_map kOracleRows[] = {
    {"DataSourceName", "DSN"},
    {"Driver"},
    {"UserID", "UID"},
    {"Password", "PWD"},
    {"SID", "SID"},
    {"EncryptedPassword", "ENP"},
    {"ProcResults", "PROC"},
    {"ArraySize", "SIZE"},
    {"EnableMSDTC", "EDTC"},
    {"ProcOwner", "POWNER"},
    {"ServiceName", "SN"},
};

constexpr a_key_value_map kAppInfoRows[] = {
    {"IP"},     {"HOST"},    {"OS"},      {"PID"}, {"THREAD"},
    {"EXE"},    {"VERSION"}, {"APPINFO"}, {"API"}, {"TIMEZONEADJUSTMENT"},
    {"OSUSER"},
};

constexpr a_key_value_map kDbtRows[] = {
    {"Memory", "MEM"},
    {"FireTriggers", "FT", {}, kYesNo},
    {"SendTriggers", "ST", {}, kYesNo},
    {"SendColumnNames", "SCN", {}, kYesNo},
    {"Verbose", "V", {}, kYesNo},
    {"Debug", "DBG", {}, kYesNo},
    {"OfflineDirectory", "DIR"},
    {"ScriptVersion", "SV"},
    {"Schedule", "SCH"},
    {"Increment", "INC"},
    {"LockTables", "LT"},
    {"ConflictRetries", "CR"},
    {"DisablePolling", "P", {}, kYesNo},
    {"PollingPeriod", "PP"},
    {"IgnoreHookErrors", "EH", {}, kYesNo},
    {"SiteScriptName", "SN"},
    {"IgnoreScheduling", "ISC", {}, kYesNo},
    {"NewTarvosPwd", "MN"},
    {"TarvosPwd", "MP"},
    {"SendDownloadACK", "SA", {}, kYesNo},
    {"ErrorLogSendLimit", "EL"},
    {"TableOrder", "TOR"},
    {"DownloadBufferSize", "DBS"},
    {"CommunicationType", "CTP"},
    {"CommunicationAddress", "ADR"},
    {"VerboseMin", "VM", {}, kYesNo},
    {"VerboseRowCounts", "VN", {}, kYesNo},
    {"VerboseOptions", "VO", {}, kYesNo},
    {"VerboseRowValues", "VR", {}, kYesNo},
    {"VerboseHooks", "VS", {}, kYesNo},
    {"VerboseUpload", "VU", {}, kYesNo},
    {"HoverRescanThreshold", "HRT"},
    {"UploadOnly", "UO", {}, kYesNo},
    {"DownloadOnly", "DS", {}, kYesNo},
    {"VerboseDownload", "VD", {}, kYesNo},
    {"ContinueDownload", "CD", {}, kYesNo},
    {"DownloadReadSize", "DRS"},
    {"MirrorLogDirectory", "MLD"},
    {"NoSyncOnStartup", "NSS", {}, kYesNo},
    {"TableOrderChecking", "TOC", {}, kYesNo},
    {"BufferDownload", "BD", {}, kYesNo},
};

constexpr a_key_value_map kListenerRows[] = {
    {"recipient"},
    {"message"},
    {"message_start"},
    {"subject"},
    {"content"},
    {"sender"},
    {"action"},
    {"altaction"},
    {"continue", {}, {}, kYesNo},
    {"maydial", {}, {}, kYesNo},
    {"confirm_delivery", {}, {}, kYesNo},
    {"confirm_action", {}, {}, kYesNo},
    {"poll_track_connect"},
    {"poll_track_sv"},
    {"poll_track_user"},
    {"poll_track_pwd"},
    {"poll_connect"},
    {"poll_notifier"},
    {"poll_key"},
    {"poll_every", {}, {}, kNumber},
};

constexpr a_key_value_map kPoolRows[] = {
    {"Timeout", "TO", {}, kNumber},
    {"MaxCached", {}, {}, kNumber},
    {"StartCachingAfter", {}, {}, kNumber},
};

static_assert(std::size(kClientRows) == client_key::kCount);
static_assert(std::size(kOdbcRows) == odbc_key::kCount);
static_assert(std::size(kTlsRows) == tls_key::kCount);
static_assert(std::size(kOracleRows) == oracle_key::kCount);
static_assert(std::size(kDbtRows) == dbt_key::kCount);

constexpr auto kDataSourceRows = [] {
  std::array<a_key_value_map, DataSourceSlot(odbc_key::kCount)> rows;
  std::ranges::copy(kOdbcRows, std::ranges::copy(kClientRows, rows.begin()).out);
  return rows;
}();

constexpr size_t kUndocumentedSlots[] = {
    client_key::kDebug,
    client_key::kPktDump,
    client_key::kIgnoreSQLCONNECT,
    client_key::kIgnoreCache,
    client_key::kTraceLevel,
    client_key::kTraceLog,
    client_key::kAppConnTimeout,
    client_key::kSecurityToken,
    DataSourceSlot(odbc_key::kLazierAutocommit),
    DataSourceSlot(odbc_key::kAutoPreCommit),
    DataSourceSlot(odbc_key::kVBRDO),
};

constexpr KeyValueRules kClientRules = {.parse_dbclient_opts = true};

}  // namespace

constinit const KeywordTable MapDBClientOptionTable = kClientRows;
constinit const KeywordTable MapODBCOptionTable = kOdbcRows;
constinit const KeywordTable MapTLSOptionTable = kTlsRows;
constinit const KeywordTable MapTCPIPOptionTable = kTcpipRows;
constinit const KeywordTable MapOracleOptionTable = kOracleRows;
constinit const KeywordTable MapAppInfoOptionTable = kAppInfoRows;
constinit const KeywordTable MapDBTOptionTable = kDbtRows;
constinit const KeywordTable MapDBLsnOptionTable = kListenerRows;
constinit const KeywordTable MapCPoolOptionTable = kPoolRows;
constinit const KeywordTable MapDataSourceOptionTable = kDataSourceRows;

std::optional<KeywordInfo> ConnOpt_DBClientOption_Strs(size_t index) {
  if (index >= kDataSourceRows.size()) return std::nullopt;
  return KeywordInfo{kDataSourceRows[index], std::ranges::count(kUndocumentedSlots, index) == 0};
}

std::optional<KeywordInfo> ConnOpt_OracleOption_Strs(size_t index) {
  if (index >= std::size(kOracleRows)) return std::nullopt;
  return KeywordInfo{kOracleRows[index]};
}

a_parse_ret ParseEngString(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kClientRows, kClientRules);
}

a_parse_ret ParseODBCStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kOdbcRows);
}

a_parse_ret ParseOracleStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kOracleRows);
}

a_parse_ret ParseDBTStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kDbtRows);
}

a_parse_ret ParseDBLsnStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kListenerRows);
}

a_parse_ret ParseCPoolStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kPoolRows);
}

a_parse_ret ParseAppInfoStringParms(std::string_view string, a_string_parms& sp) {
  return ParseNewKeyValueString(string, sp, kAppInfoRows, {.ignore_bad_keywords = true});
}

a_parse_ret ParseTLSStringParms(std::string_view string, a_string_parms& sp, bool ignore_errors) {
  return ParseNewKeyValueString(string, sp, kTlsRows, {.ignore_bad_keywords = ignore_errors});
}

a_parse_ret ParseTCPIPStringParms(std::string_view string, a_string_parms& sp, bool ignore_errors) {
  return ParseNewKeyValueString(string, sp, kTcpipRows, {.ignore_bad_keywords = ignore_errors});
}

a_parse_ret ParseODBCAndDBClientString(std::string_view string, a_string_parms& sp,
                                       bool respect_1st_and_ignore_bad,
                                       std::vector<size_t>* key_order) {
  KeyValueRules rules = kClientRules;
  rules.respect_1st = rules.ignore_bad_keywords = respect_1st_and_ignore_bad;
  return ParseNewKeyValueString(string, sp, kDataSourceRows, rules, key_order);
}

a_parse_ret ParseConnectString(std::string_view string, a_string_parms& sp, KeywordTable map) {
  return ParseKeyValueString(string, sp, map, kClientRules);
}

a_parse_ret ParseEngStringAppend(std::string_view string, a_string_parms& sp) {
  return ParseConnectString(string, sp, kClientRows);
}

}  // namespace admintool
