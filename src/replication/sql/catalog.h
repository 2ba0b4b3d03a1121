// Reads of the replication state that the catalog keeps: the publisher, the message types in use,
// the remote users with their frequencies and log positions, and the subscriptions. Only the REMOTE
// commands (remote_commands.h) change that state.
//
// Each function runs on the connection it is given. A failing statement goes through the error
// rule, and its code is the result unless said otherwise. Names and addresses are read whole.
// Positions are the catalog's decimal texts read as a_redo_pos; kNoRedoPos is "no position".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/redo_pos.h"
#include "replication/message/link.h"
#include "replication/sql/connection.h"
#include "storage/log_records.h"

namespace admintool {

// The most message types that the agent loads; further ones are not read.
inline constexpr size_t kMaxLinks = 10;
// The longest message type name that a link is loaded by.
inline constexpr size_t kMaxLinkTypeName = 40;

// One remote user, as the send side sees it.
struct a_user_row {
  a_user_id user_id = 0;
  std::string user_name;
  std::string address_type;  // the message type's name
  std::string address;
  uint32_t send_count = 0;
  uint32_t resend_count = 0;
  a_redo_pos log_sent = 0;
  a_redo_pos confirm_sent = 0;
  uint32_t rereceive_count = 0;
  a_redo_pos log_received = 0;
  a_redo_pos confirm_received = kNoRedoPos;  // none when it has not confirmed since a re-receive
  bool consolidated = false;
  uint32_t resend_timeout = 0;  // seconds
  bool send_tickler = false;
  bool time_to_send = false;
};

// One subscription.
struct a_sub_row {
  a_pub_id pub_id = 0;
  std::string subscribe;  // the subscribe-by value; its length is the spec's `sublen`
  a_redo_pos created = 0;
  a_redo_pos started = kNoRedoPos;  // none until the subscription is started
  uint32_t user_id = 0;
};

// One remote user's counters, as the receive side needs them.
struct a_user_offsets {
  uint32_t rereceive = 0;
  a_redo_pos received = 0;
  a_redo_pos sent = 0;
  a_redo_pos confirm = 0;
};

// SQL_NO_DATA when the database has no publisher.
an_sql_result SQL_GetPublisher(a_sql_connect& conn, std::string& publisher);

// The message types that some remote user uses, in type order, with the publisher's address of
// each; at most kMaxLinks, and the rest silently not. SQL_NO_DATA (reported) when there is none.
an_sql_result SQL_GetLinks(a_sql_connect& conn, std::vector<a_link_init>& links);

// Whether some remote user is sent to "always", and how often the send side must wake: the
// shortest period of a periodic user, within 1 to 60 seconds (60 without one).
an_sql_result SQL_GetRemoteUserInfo(a_sql_connect& conn, bool& has_always_send,
                                    uint32_t& send_interval);

// The remote users, one at a time: SQL_GetUser gives SQL_NO_DATA after the last.
an_sql_result SQL_InitUserCursor(a_sql_connect& conn);
an_sql_result SQL_GetUser(a_sql_connect& conn, a_user_row& row);
void SQL_FiniUserCursor(a_sql_connect& conn);

// SQL_NO_DATA, unreported, when `user` is no remote user.
an_sql_result SQL_GetUserLogOffsets(a_sql_connect& conn, std::string_view user,
                                    a_user_offsets& offsets);

// The subscriptions, newest first.
an_sql_result SQL_InitSubscriptionCursor(a_sql_connect& conn);
an_sql_result SQL_GetSubscription(a_sql_connect& conn, a_sub_row& row);
void SQL_FiniSubscriptionCursor(a_sql_connect& conn);

// The users that subscribe to a publication with a WHERE clause on some article. SQL_GetWhereUser
// gives SQL_SUCCESS with the next id in `user_id`, SQL_NO_DATA after the last, or the error rule's
// code; a caller must fail on that, never take it for a user.
an_sql_result SQL_InitWhereUserCursor(a_sql_connect& conn);
an_sql_result SQL_GetWhereUser(a_sql_connect& conn, a_user_id& user_id);
void SQL_FiniWhereUserCursor(a_sql_connect& conn);

// Where the send side's scan starts (the lowest log_sent of the users with started subscriptions,
// else of all), and how far the log may be truncated (the same for confirm_sent).
an_sql_result SQL_GetScanStartPos(a_sql_connect& conn, a_redo_pos& start);
an_sql_result SQL_GetTruncation(a_sql_connect& conn, a_redo_pos& trunc);

// The position up to which every remote user that was sent to, and every synchronization
// subscription, has confirmed; kNoRedoPos when there is none. After an error (reported) it is 0,
// so that no log counts as confirmed.
a_redo_pos SQL_GetLogConfirmed(a_sql_connect& conn);

// Remembers now in the connection; tells whether more than `resend_timeout_secs` have passed since.
// A failure is reported, and then it is not yet time.
an_sql_result SQL_MarkResendTime(a_sql_connect& conn);
bool SQL_IsResendTime(a_sql_connect& conn, uint32_t resend_timeout_secs);

// Starts the subscriptions to publication `pub_id` for `user_names`, named in that order, with the
// subscribe-by value `subscribe_by` (none when empty). Gives the first failure, reported.
an_sql_result SQL_StartSubscription(a_sql_connect& conn, a_pub_id pub_id,
                                    const std::vector<std::string>& user_names,
                                    std::string_view subscribe_by);

}  // namespace admintool
