// The command lines of the servers that an unload starts. The caller's switches are kept, but for
// those that would let others in or change the source. Words are separated by blanks and tabs that
// are not between double quotes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/key_value.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Letters and digits. Nothing if the system has no random bytes to give.
std::optional<std::string> GenRandomPassword(size_t length);

// Makes the set's StartLine that of the current server. True if the set had none.
bool create_startline(an_unload_info& ui, a_string_parms& sp);

// Makes it that of the older server.
void CreateOlderStartline(an_unload_info& ui, a_string_parms& sp);

// Rewrites the set's StartLine for the program `eng_name`. False leaves it as it was.
bool modify_start_line(an_unload_info& ui, a_string_parms& sp, std::string_view eng_name,
                       std::string_view eng_flags, bool new_eng);

// The line as it may be shown: without the values of -su and -ek, and without the switches that
// only hide the older server.
std::string StartLineForDisplay(std::string_view line);

// Whether a server with this command line was started with `switches`. Keys do not count.
bool CommandLineContains(std::string_view command_line, std::string_view switches);

}  // namespace admintool::unload
