/*
 * Decides by name, ignoring case, which connections and tables a scan covers. A user's name is
 * compared once, when the connection gets it, and only the numbers of listed connections are kept;
 * table entries are split at construction and compared on each query.
 */
#include "log/scanner/filters.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "locale/messages/output.h"

namespace admintool {

void UserFilter::RL_AddUser(a_connection_id connection, std::string_view name) {
  // Otherwise a connection that changes from a listed user to an unlisted one would stay listed.
  RL_DropUser(connection);
  for (const std::string& user : sinfo_.userlist) {
    if (EqualsIgnoreCase(user, name)) listed_.insert(connection);
  }
}

void UserFilter::Describe(MSG_CALLBACK callback) const {
  if (sinfo_.userlist.empty()) {
    Message(callback, "%1!s!", "Logging for all users");
    return;
  }
  Message(callback, "%1!s!",
          sinfo_.userlisttype == kIncludeUsers ? "include users:" : "exclude users:");
  for (const std::string& user : sinfo_.userlist) Message(callback, "%1!s!", user);
}

TableFilter::TableFilter(std::string_view include_tables) {
  while (!include_tables.empty()) {
    const std::string_view item = include_tables.substr(0, include_tables.find(','));
    // The extra 1 removes the comma, which the last item lacks: "a.t1,t2" loses 5 characters, then
    // 2.
    include_tables.remove_prefix(std::min(item.size() + 1, include_tables.size()));
    const size_t point = item.find('.');
    if (point == std::string_view::npos) {
      entries_.push_back({"", std::string(item)});
    } else {
      entries_.push_back({std::string(item.substr(0, point)), std::string(item.substr(point + 1))});
    }
  }
}

bool TableFilter::Includes(std::string_view owner, std::string_view table) const {
  return entries_.empty() || std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
           return EqualsIgnoreCase(entry.name, table) &&
                  (entry.owner.empty() || EqualsIgnoreCase(entry.owner, owner));
         });
}

}  // namespace admintool
