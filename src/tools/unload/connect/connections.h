// Reaching the source, through a server that the unload starts for itself: the current one first,
// and when that refuses the file as too old, the older one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/key_value.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

inline constexpr char kReloadAppInfo[] = "Unload Connection";

// A failure is reported.
bool ParseConnectString(const an_unload_info& ui, std::string_view text, a_string_parms& sp);

// Makes `sp` the parameters of the source connection, from the caller's.
bool PrepareSourceParameters(an_unload_info& ui, a_string_parms& sp);

// Sets `ui.cs`, and leaves in `sp` how it was reached. For a reload into a new file it also starts
// the current server, and sets `ui.reload_cs` to its utility database.
bool ConnectSource(an_unload_info& ui, a_string_parms& sp);

// The same server again, after it has been stopped. A failure is reported.
bool ReconnectSource(an_unload_info& ui, a_string_parms& sp);

// Null after a reported failure.
CursorStatePtr connect_reload_db(an_unload_info& ui, std::string_view connectstring);

// Keeps other users out of the connection's database.
void DisableConnections(a_cursor_state& cs);

// Stops the connection's database, and ends the connection. A failure is reported.
[[nodiscard]] bool UnloadStopDatabase(an_unload_info& ui, CursorStatePtr& cs);

struct an_engine_version {
  int32_t major_version = 0;
  int32_t minor_version = 0;
  int32_t esd_version = 0;  // the update

  bool operator==(const an_engine_version&) const = default;
};

// From a value of @@version. What is not there is 0.
an_engine_version ParseEngineVersion(std::string_view text);
an_engine_version GetEngineVersionInfo(a_cursor_state& cs);

}  // namespace admintool::unload
