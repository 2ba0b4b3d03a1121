// Finds the user's data-source file and reads data sources from it. The file last used stays open
// for the next lookup, which still sees any change made meanwhile. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "base/text/key_value.h"

namespace admintool {

inline constexpr std::string_view kOdbcIniName = ".odbc.ini";

// The first of $ODBCINI, $ODBC_INI, and `filename` under $ODBCHOME, $HOME and the user's home
// directory. With `do_search` it must exist, and PATH is the last resort. Empty if there is none.
std::string LS_QualifyOdbcIniFile(std::string_view filename, bool do_search);

// Makes `sp` a new set of the first `mapping_size` slots of MapDataSourceOptionTable and fills it
// from the data source `prfname`, whose values are taken as written. A file data source is the
// section "ODBC" of the file `prfname`.
a_parse_ret ReadProfile(std::string_view prfname, a_string_parms& sp, bool is_file_dsn,
                        size_t mapping_size);
// The same for MapOracleOptionTable.
a_parse_ret ReadProfile_Oracle(std::string_view prfname, a_string_parms& sp, bool is_file_dsn);

// One entry of a data source; empty if the file, the data source or the entry is missing.
std::string GetODBCString(std::string_view dsn_name, std::string_view entry);

// Open, and close, the file that is kept between lookups.
a_parse_ret InitINIFile(std::string_view filename);
void ProfileFini();

}  // namespace admintool
