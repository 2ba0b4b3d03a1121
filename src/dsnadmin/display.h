// How data sources and connection parameters are shown.
#pragma once

#include <optional>
#include <string_view>

#include "config/settings/ini_section.h"
#include "dsnadmin/request.h"

namespace admintool::dsnadmin {

// Shows a data source in the form that the request asks for. Only the command form shows secrets;
// for an absent data source it is the command that deletes it.
void ListSection(const Request& request, std::string_view name,
                 const std::optional<c_cfg_section>& section);

// Shows the parameters that a data source can hold.
void ListParameters(const Request& request);

}  // namespace admintool::dsnadmin
