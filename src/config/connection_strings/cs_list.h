// Comma-separated lists of type names with options in brackets, such as "tls(fips=no),none".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/key_value.h"

namespace admintool {

struct a_cs_list_element {
  std::string type;
  std::optional<std::string> options;  // as written between the brackets, if there were any

  bool operator==(const a_cs_list_element&) const = default;
};

using a_cs_list_element_list = std::vector<a_cs_list_element>;

// Appends the items of `optStr` to `list`; those before an error stay. A type ends at the first of
// `delims`.
a_parse_ret ParseCSListString(std::string_view optStr, a_cs_list_element_list& list,
                              std::string_view delims = ",{()}");

// The normal form: "type{options},type".
std::string BuildCSListString(const a_cs_list_element_list& list);

// Empties the list and wipes the options, which may hold a password.
void ClearCSList(a_cs_list_element_list& list);

// The normal form of an Encryption value; empty if the value is empty or does not parse.
a_parse_ret ParseEncryptionString(std::string_view string, std::string& normal_form);

}  // namespace admintool
