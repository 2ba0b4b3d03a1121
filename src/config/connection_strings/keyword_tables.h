// The keywords of each kind of key=value string, and a parser for each kind.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/text/key_value.h"
#include "config/connection_strings/keyword_slots.h"

namespace admintool {

extern const KeywordTable MapDBClientOptionTable;  // client connections
extern const KeywordTable MapODBCOptionTable;      // what only the ODBC driver reads
extern const KeywordTable MapTLSOptionTable;
extern const KeywordTable MapTCPIPOptionTable;
extern const KeywordTable MapOracleOptionTable;  // data sources of the driver for Oracle databases
extern const KeywordTable MapAppInfoOptionTable;
extern const KeywordTable MapDBTOptionTable;    // extended options of the synchronization client
extern const KeywordTable MapDBLsnOptionTable;  // message handlers of the listener
extern const KeywordTable MapCPoolOptionTable;  // connection pools

// All that a data source can hold: the client rows, then the ODBC rows.
extern const KeywordTable MapDataSourceOptionTable;
constexpr size_t DataSourceSlot(odbc_key::Slot slot) { return size_t{client_key::kCount} + slot; }

struct KeywordInfo : a_key_value_map {
  bool documented = true;  // shown to users by default
};

// Row `index` of MapDataSourceOptionTable or of MapOracleOptionTable; nothing past the last.
std::optional<KeywordInfo> ConnOpt_DBClientOption_Strs(size_t index);
std::optional<KeywordInfo> ConnOpt_OracleOption_Strs(size_t index);

// These make `sp` a new set. The last of repeated keys counts.
a_parse_ret ParseEngString(std::string_view string, a_string_parms& sp);  // the client table
a_parse_ret ParseODBCStringParms(std::string_view string, a_string_parms& sp);
a_parse_ret ParseOracleStringParms(std::string_view string, a_string_parms& sp);
a_parse_ret ParseDBTStringParms(std::string_view string, a_string_parms& sp);
a_parse_ret ParseDBLsnStringParms(std::string_view string, a_string_parms& sp);
a_parse_ret ParseCPoolStringParms(std::string_view string, a_string_parms& sp);
// Unknown keys are skipped: always, or with `ignore_errors`.
a_parse_ret ParseAppInfoStringParms(std::string_view string, a_string_parms& sp);
a_parse_ret ParseTLSStringParms(std::string_view string, a_string_parms& sp, bool ignore_errors);
a_parse_ret ParseTCPIPStringParms(std::string_view string, a_string_parms& sp, bool ignore_errors);

// A new set of MapDataSourceOptionTable.
a_parse_ret ParseODBCAndDBClientString(std::string_view string, a_string_parms& sp,
                                       bool respect_1st_and_ignore_bad = false,
                                       std::vector<size_t>* key_order = nullptr);

// These add to a set that exists, by the rules for client connections.
a_parse_ret ParseConnectString(std::string_view string, a_string_parms& sp, KeywordTable map);
a_parse_ret ParseEngStringAppend(std::string_view string, a_string_parms& sp);

}  // namespace admintool
