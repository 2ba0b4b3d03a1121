// Which connections and tables a scan is about.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log/source/scan_log.h"

namespace admintool {

// Follows which connections belong to the users that the description lists.
class UserFilter {
 public:
  explicit UserFilter(const a_scan_log& sinfo) : sinfo_(sinfo) {}

  // Names the connection's user, in place of any earlier one.
  void RL_AddUser(a_connection_id connection, std::string_view name);
  void RL_DropUser(a_connection_id connection) { listed_.erase(connection); }

  bool RL_UserSelected(a_connection_id connection) const {
    if (sinfo_.userlist.empty()) return true;
    return listed_.contains(connection) == (sinfo_.userlisttype == kIncludeUsers);
  }

  // Says whose work the scan delivers.
  void Describe(MSG_CALLBACK callback) const;

 private:
  const a_scan_log& sinfo_;
  std::set<a_connection_id> listed_;
};

class TableFilter {
 public:
  // "owner.table" or "table", separated by commas. An empty text includes every table.
  explicit TableFilter(std::string_view include_tables);

  bool Includes(std::string_view owner, std::string_view table) const;

 private:
  struct Entry {
    std::string owner;  // empty for any
    std::string name;
  };

  std::vector<Entry> entries_;
};

}  // namespace admintool
