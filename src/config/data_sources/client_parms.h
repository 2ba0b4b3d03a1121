// Reads a client connection string and completes it from the environment and a data source.
// After a failure the values stored so far stay in the set, and its error text names the cause.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text/key_value.h"
#include "config/connection_strings/keyword_slots.h"

namespace admintool {

// Makes `sp` a new set of the client table from `string`, then from SQLCONNECT, then from the data
// source they name; each fills only the slots still empty. Encryption gets its normal form.
a_parse_ret ParseDBClientStringParms(std::string_view string, a_string_parms& sp);

// The string alone: pairs if it holds "=" or "#", else "user,password,file,connection name".
a_parse_ret ParseStringParmsStringOnly(std::string_view string, a_string_parms& sp);

// Fills empty slots from SQLCONNECT, and from a data source that only the variable names, unless
// IgnoreSQLCONNECT is set. The last two arguments apply to the parse of the variable.
a_parse_ret AddSQLCONNECTDefaults(a_string_parms& sp, bool respect_1st = false,
                                  std::vector<size_t>* key_order = nullptr);

// Reads the data source, or else the file data source, that `sp` names into `dsnsp`.
a_parse_ret parse_DSN_if_set(const a_string_parms& sp, a_string_parms& dsnsp, bool& using_dsn);

// The name of a database file without its directory and its extensions, in under `maxlen` bytes.
std::string ParseDBName(std::string_view name, size_t maxlen = std::string::npos);

}  // namespace admintool
