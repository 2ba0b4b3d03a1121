// The names of a database's transaction log and of its mirror. They follow each other on the
// log-name page; a database without that page keeps only the first, in its definition page. An
// empty name means that there is no such file. Pages are in working form.
#pragma once

#include <optional>
#include <string_view>

#include "storage/page/definition_page.h"

namespace admintool {

enum a_log_name_change_type { REPLACE_LOG_NAME = 0, REPLACE_MIRROR = 1 };

// Views into the page.
struct LogNameViews {
  std::string_view log;
  std::string_view mirror;
};

// The number of the log-name page, if the database has one.
std::optional<a_physical_page> LogNamePageNo(const a_definition_page& page);

// Nothing when a terminator is missing.
std::optional<LogNameViews> DoGetLogNamesFromPage(ByteView names_page);

// Replaces one name. FILE_LOG_NAME_NOT_FOUND and FILE_LOG_NAME_TOO_LONG change nothing.
a_db_file_result DoGetAndChangeLogName(MutableByteView names_page, std::string_view new_name,
                                       a_log_name_change_type which);

// Replaces those names that are not null, wherever the database keeps them, up to the first
// failure. `names_page` is not used for a database that has none.
a_db_file_result DoSetLogNames(a_definition_page& page, const char* name, const char* mirror,
                               MutableByteView names_page);

}  // namespace admintool
