// The server's command line; see docs/database-server.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"

namespace dbserver {

// Who may do something that concerns the whole server.
enum class Permission : uint8_t { kAll, kDba, kUtilityDatabase, kNone };

struct DatabaseSwitches {
  std::string file;
  std::string name;
  std::string key;
  bool read_only = false;
};

struct Switches {
  bool older_generation = false;  // the program was started under its older name
  std::string name;
  std::optional<std::string> utility_password;  // without one there is no utility database
  Permission start_database = Permission::kAll;
  Permission stop_database = Permission::kDba;
  Permission stop_server = Permission::kDba;
  Permission create_database = Permission::kDba;
  std::optional<uint32_t> max_connections;  // of each database
  bool stop_when_idle = false;
  bool read_only = false;
  bool reported_read_only = false;
  std::string key;  // of a database that is started without one
  std::vector<DatabaseSwitches> databases;
  std::string command_line;  // without the program, and with the secrets starred out
};

// Overwrites the secrets among the arguments, which every user could read in the process list.
Result<Switches> ParseCommandLine(std::span<char*> arguments);

// The switches that may follow a database file, as one text.
Status ParseDatabaseSwitches(std::string_view text, DatabaseSwitches& database);

}  // namespace dbserver
