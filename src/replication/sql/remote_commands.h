// The REMOTE statements, through which alone the agent changes a remote user's replication state,
// and the link settings that the database keeps as remote options of a message type.
//
// Each function runs on the connection it is given and gives SQL_SUCCESS or the error rule's code;
// where it commits, a failing commit gives its code too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/redo_pos.h"
#include "replication/sql/connection.h"

namespace admintool {

// "REMOTE <command> <quoted user> [<position>] [CONFIRM <position>]", with positions in their
// catalog form; a null position is left out.
std::string RemoteCommand(std::string_view command, std::string_view user, const a_redo_pos* offset,
                          const a_redo_pos* confirm);

// Makes `user` the connection's current remote user (REMOTE USER), whose changes are not sent back
// to it and whose errors the error rule hands to the replication error procedures. No commit.
an_sql_result SQL_RemoteUser(a_sql_connect& conn, std::string_view user);
// REMOTE RECEIVED [CONFIRM c], with the CONFIRM left out for kNoRedoPos. No commit.
an_sql_result SQL_RemoteConfirm(a_sql_connect& conn, std::string_view user, a_redo_pos confirm);
// REMOTE RECEIVED p: what has been received from the user. No commit.
an_sql_result SQL_RemoteReceived(a_sql_connect& conn, std::string_view user, a_redo_pos sent);
// REMOTE RERECEIVE, committed.
an_sql_result SQL_RemoteRereceive(a_sql_connect& conn, std::string_view user);
// REMOTE RESEND p until the catalog's resend count has reached `resend_count`, then a commit.
an_sql_result SQL_RemoteResend(a_sql_connect& conn, std::string_view user, uint32_t resend_count,
                               a_redo_pos sent);
// REMOTE SENT p CONFIRM c, committed.
an_sql_result SQL_RemoteSent(a_sql_connect& conn, std::string_view user, a_redo_pos log_sent,
                             a_redo_pos confirm_received);

// Whether no remote option is defined at all: 1 when none, 0 when some, or the error rule's code.
int SQL_NoRemoteOptionsSet(a_sql_connect& conn);

// The publisher's setting of `option` for message type `link_name`, else the setting of the group
// of the publisher with the smallest id that has one; "" when none has. Names are compared without
// regard to case. At most `max_value_len` characters of it are kept.
an_sql_result SQL_GetRemoteOption(a_sql_connect& conn, std::string_view link_name,
                                  std::string_view option, std::string& value,
                                  size_t max_value_len = 256);
// Sets the publisher's `option` of `link_name` to `value` and commits. A refusal is reported, and
// its code given.
an_sql_result SQL_SetRemoteOption(a_sql_connect& conn, std::string_view link_name,
                                  std::string_view option, std::string_view value);

}  // namespace admintool
