// The subscriptions of one log scan, kept in memory, and which remote users a replicated row goes
// to by its publication and subscribe-by values.
//
// Entries are keyed by publication and by the subscribe-by value as the database's collation
// compares it, with trailing blanks ignored. Besides one entry per subscribed value there is, per
// publication, a generated entry that holds every user subscribing with some value, and, when the
// database lets a row go back to the remote user that made it (Subscribe_by_remote), an entry for
// the value kMagicCurrentRemoteUser that holds user 0, the stand-in for that user. A user receives
// rows only once its subscription is started.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/bit_set.h"
#include "replication/sql/catalog.h"

namespace admintool {

// The value that names the remote user an operation came from.
inline constexpr std::string_view kMagicCurrentRemoteUser = "Magic CURRENT REMOTE USER";

struct a_subscription {
  a_pub_id pub_id = 0;
  std::string subscribe;  // empty for none
  a_redo_pos created = 0;
  a_redo_pos started = kNoRedoPos;
  BitSet created_set;  // subscribed, not yet started
  BitSet started_set;
  bool generated = false;
};

struct a_subscribe_info {
  static constexpr size_t kBuckets = 997;

  // Each chain holds the entries made from subscriptions, then the generated ones; each group by
  // publication, value and length.
  std::array<std::vector<std::unique_ptr<a_subscription>>, kBuckets> table;
  const a_sql_connect* mainconn = nullptr;  // whose collation compares the values
  bool magic = false;
};

// Null when out of memory.
std::unique_ptr<a_subscribe_info> InitSubscriptions(const a_sql_connect& mainconn);

// Adds the row's user, started or only created. False when out of memory.
bool AddSubscription(a_subscribe_info& info, bool started, const a_sub_row& row);
// Moves the row's user from created to started wherever it is.
void StartSubscription(a_subscribe_info& info, const a_sub_row& row);
a_subscription* FindSubscription(a_subscribe_info& info, a_pub_id pub_id, std::string_view value,
                                 bool generated);

// For a row of publication `pub_id` with the comma-separated subscribe-by values `text`: adds to
// `sites` the started users that get it, and to `selective_pub_sites` those that subscribe with
// some value. Without `subscribe_by` the users with a value go to `sites` as well. False when a set
// failed.
bool ProcessSubscribeBy(a_subscribe_info& info, bool subscribe_by, a_pub_id pub_id,
                        std::string_view text, BitSet& sites, BitSet& selective_pub_sites);

}  // namespace admintool
