// Applying a run of one remote user's messages on one apply connection: rows through an insert
// cursor, statements as they stand, transactions committed in groups together with the received
// position, and the sender's resend requests passed on. A deadlock replays the run from its first
// transaction not yet committed.
#pragma once

#include "replication/receive/receive_state.h"
#include "replication/sql/sql_types.h"

namespace admintool {

// What ends the agent: a dead connection, no memory, or a fatal link.
inline constexpr int kFatalApply = 11;
// What fails the pass and no more: a run that could not be applied, or a request or read that the
// database refused.
inline constexpr int kApplyFailed = 1;

// Applies `entry.user`'s working list on `entry.sqlconn`, empties the list, and sets `entry.ret`
// to 0, kFatalApply (the messages stay in their link) or another code (the messages are deleted,
// since the resend protocol brings them again). With `previous_ret` kFatalApply an earlier user
// has failed fatally on this connection and nothing is applied. The caller hands the entry back.
void process_dbget_user(a_dbget_state& state, a_busy_user& entry, int previous_ret);

// Applies one message whose content is `content`; `received` is where the run has got to
// (kNoRedoPos at its start). With `resend_only` only its resend requests are passed on.
an_sql_result process_dbget_msg(a_dbget_state& state, a_dbget_user& user, a_sql_connect& conn,
                                const a_dbget_msg& msg, std::string_view content, bool resend_only,
                                a_redo_pos& received);

}  // namespace admintool
