// The receive side: every waiting message is read from the links, checked, sorted into its remote
// user's chain, and each user's next complete run is applied on the loop thread or by one of up to
// kMaxApplyThreads workers; missing messages are asked for again once a user's patience has run
// out.
//
//   auto get = DBGetInit({...});            // on the loop thread, once
//   while (...) DBGetPoll(*get, secs, dirty);
//   DBGetFini(get);
#pragma once

#include <admintool/replicate.h>

#include <memory>

#include "replication/receive/receive_state.h"

namespace admintool {

struct DBGetSetup {
  const a_remote_sql* record = nullptr;
  a_sql_info* sqlinfo = nullptr;
  a_sql_connect* main = nullptr;  // the loop's connection, which must outlive the state
  const ToolHookList* hooks = nullptr;
  a_message_layer* layer = nullptr;
  ProgressProc update_gui;
  PutOutOfBand* putoob = nullptr;
  // What the state reports through; the record's own when null.
  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK warning_rtn = nullptr;
};

// Null when a connection or a worker cannot be started; what went wrong has been reported.
std::unique_ptr<a_dbget_state> DBGetInit(const DBGetSetup& setup);

// One receive pass. False when it failed (reported with 6677). `secs_to_next_poll` is then the
// record's receive delay, or in batch mode -1 (done) or, after a failure, 0; `dirty_console` is
// set when a message arrived.
bool DBGetPoll(a_dbget_state& state, int64_t& secs_to_next_poll, bool& dirty_console);

// Stops the workers and closes their connections. Harmless for null.
void DBGetFini(std::unique_ptr<a_dbget_state>& state);

// ---- For the files of this folder ----

// Intake of one message: checked, and queued in its user's chain, or dropped. Gives the pass's
// new status: 0, kFatalApply, or the link's code when a dropped message could not be deleted.
int HandleMessage(a_dbget_state& state, std::unique_ptr<a_receive_message> message);

// The bucket of the user table that holds a name.
size_t UserBucket(std::string_view name);

// The user of that name, made from the catalog when it is not in the table. Null, with `status`
// set, when there is none: 0 when the name is no remote user (reported; its message is dropped),
// kApplyFailed when the catalog could not be read, or kFatalApply.
a_dbget_user* FindUser(a_dbget_state& state, std::string_view name, int& status);

// Picks the next run of `user` that can be applied into `working`. Gives 0 or the code of a failed
// delete; `resend` is set when a message in the middle is missing. With `explain` what is missing
// is reported.
int establish_working_list(a_dbget_state& state, a_dbget_user& user, bool explain, bool& resend);

// Forgets the users whose patience has run out, asking their missing messages again. Gives 0, the
// code of a delete that failed (a message asked for again that is still in its link), or
// kApplyFailed when the request for them was refused.
int EndOfPass(a_dbget_state& state);

}  // namespace admintool
