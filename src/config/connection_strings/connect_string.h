// Turns a set of values back into a key=value string.
#pragma once

#include <string>
#include <string_view>

#include "base/text/key_value.h"

namespace admintool {

// What stands for a secret in a text that is shown or logged.
inline constexpr std::string_view kMaskedValue = "********";

// The values of `sp` in slot order, each under its short name if it has one. `remove_pwd` is for
// sets of the client table: see ValueForDisplay.
std::string build_connect_string(const a_string_parms& sp, KeywordTable map,
                                 std::string_view separator, bool remove_pwd);

std::string BuildConnectString(const a_string_parms& sp, bool remove_pwd = false);
std::string BuildODBCString(const a_string_parms& sp);
std::string BuildTLSString(const a_string_parms& sp);
std::string BuildTCPIPString(const a_string_parms& sp);
std::string BuildOracleString(const a_string_parms& sp);
std::string BuildAppInfoString(const a_string_parms& sp);
std::string BuildDBTString(const a_string_parms& sp);  // joined by ","

// Appends key=value, behind `separator` unless it is the first pair. The value is quoted if needed.
void BuildConnectStringAppend(std::string& build_str, std::string_view key, std::string_view value,
                              std::string_view separator = ";");
void BuildConnectStringAppendValue(std::string& build_str, std::string_view value);
// Adds to `length` what BuildConnectStringAppend would add to a string that long.
void BuildConnectStringCalcLen(size_t& length, std::string_view key, std::string_view value,
                               std::string_view separator = ";");

// The value of a slot of the client table as it may be shown: kMaskedValue for the passwords, the
// database key, the security token, and the identity_password inside Encryption.
std::string ValueForDisplay(size_t client_slot, std::string_view value);

}  // namespace admintool
