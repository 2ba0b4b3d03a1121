// Which remote users each replayed entry goes to, and handing it to their send state.
#include <algorithm>
#include <new>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/message/format.h"
#include "replication/send/dbput_state.h"

namespace admintool {
namespace {

constexpr uint32_t kNone = kNoSysNum;  // no user, publication or table

// Enters one row into sub_info as started or not. The test is strict: at commit position 500 a row
// started at 499 has started, one started at 500 has not.
bool add_subscription(a_dbput_state& state, const a_sub_row& row, a_redo_pos commit_position) {
  const bool started = row.started < commit_position;
  if (!AddSubscription(*state.sub_info, started, row)) {
    MessageByID(state.error_rtn, msg::kReplOutOfMemory);
    return false;
  }
  // Nothing is queued in the live log, where Subscription drops all rows and has them read again.
  if (!started && !state.live_log && row.started != kNoRedoPos) {
    auto& queue = state.sub_not_started;
    // Keeps the queue in ascending order of start, so that CatchUpSubscriptions can take the rows
    // now passed as one run from the front. With 100 and 300 queued, 200 goes between them.
    const auto at = std::ranges::find_if(
        queue, [&](const a_sub_row& queued) { return queued.started >= row.started; });
    queue.insert(at, row);
  }
  return true;
}

bool ReadSubscriptions(a_dbput_state& state, a_redo_pos commit_position) {
  a_sql_connect& conn = *state.sqlconn;
  if (SQL_InitSubscriptionCursor(conn) != SQL_SUCCESS) return false;
  an_sql_result result = SQL_SUCCESS;
  bool ok = true;
  for (a_sub_row row; ok && (result = SQL_GetSubscription(conn, row)) == SQL_SUCCESS; row = {}) {
    if (row.created >= commit_position) {
      if (!state.live_log) state.sub_not_created.push_back(row);
    } else {
      ok = add_subscription(state, row, commit_position);
    }
  }
  SQL_FiniSubscriptionCursor(conn);
  if (!ok || result != SQL_NO_DATA) return false;

  if (SQL_InitWhereUserCursor(conn) != SQL_SUCCESS) return false;
  a_user_id user = 0;
  while ((result = SQL_GetWhereUser(conn, user)) == SQL_SUCCESS)
    state.users_with_only_where.set(user);
  SQL_FiniWhereUserCursor(conn);
  return result == SQL_NO_DATA && !state.users_with_only_where.error();
}

// Once per scan, or again after the live log changed them.
bool load_subscription_data(a_dbput_state& state, a_redo_pos commit_position) {
  // sub_info doubles as the mark of a finished load. A read that fails is therefore cleared below,
  // or later calls would match against half the subscriptions.
  if (state.sub_info) return true;
  state.sub_info = InitSubscriptions(*state.sqlconn);
  if (!state.sub_info) {
    MessageByID(state.error_rtn, msg::kReplOutOfMemory);
    return false;
  }
  if (!ReadSubscriptions(state, commit_position)) {
    ClearSubscriptions(state);
    return false;
  }
  return true;
}

// The subscriptions whose creation or start the scan has now passed.
bool CatchUpSubscriptions(a_dbput_state& state, a_redo_pos commit_position) {
  auto& started = state.sub_not_started;
  // With starts 100, 200 and 300 queued and a commit position of 200, only the first is started,
  // by the same strict test as in add_subscription.
  auto passed = std::ranges::find_if(
      started, [&](const a_sub_row& row) { return row.started >= commit_position; });
  for (auto it = started.begin(); it != passed; ++it) StartSubscription(*state.sub_info, *it);
  started.erase(started.begin(), passed);

  std::vector<a_sub_row> later;
  // Rows still ahead are gathered in later; the others go to add_subscription, which may queue
  // them again to wait for their start.
  for (const a_sub_row& row : std::exchange(state.sub_not_created, {})) {
    if (row.created >= commit_position) {
      later.push_back(row);
    } else if (!add_subscription(state, row, commit_position)) {
      return false;
    }
  }
  state.sub_not_created = std::move(later);
  return true;
}

bool process_subscribe_by(a_dbput_state& state, bool subscribe_by, const a_output_data& data,
                          BitSet& sites, bool are_new_sites) {
  if (!load_subscription_data(state, data.commit_pos)) return false;
  std::string_view value = state.op;
  if (subscribe_by && value.empty() && !are_new_sites) value = kMagicCurrentRemoteUser;
  if (!ProcessSubscribeBy(*state.sub_info, subscribe_by, data.id, value, sites,
                          state.selective_sites)) {
    MessageByID(state.error_rtn, msg::kReplOutOfMemory);
    return false;
  }
  // User 0 stands for the remote user that made the operation.
  if (sites.isSet(0)) {
    // Left in the set, the bit would pass for a user number. When no remote user made the
    // operation it is dropped without a replacement.
    sites.clear(0);
    if (data.filtered != kNone) sites.set(data.filtered);
  }
  return true;
}

// Handles one complete entry. Whatever must last from entry to entry, such as the recipient sets
// and the call depth, lives in a_dbput_state. in_passthrough_ is fixed at construction, so an
// entry that opens or ends a passthrough is itself judged by the state before it.
class EntryDispatch {
 public:
  EntryDispatch(a_dbput_state& state, a_output_data& data)
      : state_(state),
        data_(data),
        in_passthrough_(state.passthrough_conn != 0 && data.conn_id == state.passthrough_conn) {}

  // False to stop the scan.
  bool Handle();

 private:
  SendUserCommune* commune() { return state_.user_commune.get(); }
  bool FromRemote() const { return data_.filtered != kNone; }
  bool TriggersAllowed() const { return state_.triggers || !data_.inside_trigger; }

  // The users less those of a passthrough in this connection, who get its statements instead.
  BitSet WithoutPassthrough(BitSet users) const {
    if (in_passthrough_) users.remove(state_.passthrough_sites);
    return users;
  }

  // Commit sends the commit to the users in trans_sites, so each recipient has to be noted there
  // or it would be left without one.
  void Send(const BitSet& users, an_op_code opcode = OP_CODE_SQL) {
    state_.trans_sites.orWith(users);
    if (commune() != nullptr) commune()->sendOperation(users, opcode, state_.op);
  }

  void RowOperation();
  bool Match();
  void Recipients();
  void Brackets();
  void RowTransfer();
  void LogState();
  bool Remove();
  bool Commit();
  bool Subscription();
  void Received();

  a_dbput_state& state_;
  a_output_data& data_;
  bool in_passthrough_;
};

// Users that had the row and still have it get the operation itself. With old_sites {1, 2} and
// new_sites {2, 3} that adds user 2 to op_sites; OP_OLD serves user 1 and OP_NEW user 3. new_sites
// is narrowed in place, so an OP_NEW handled after this on the same sets would reach nobody.
void EntryDispatch::RowOperation() {
  state_.new_sites.andWith(state_.old_sites);
  state_.op_sites.orWith(state_.new_sites);
  if (!TriggersAllowed()) return;
  // The two flags tell Remove whether the sender was among the recipients of its own operation.
  // While resolve or disable_filter is set, the sender is not taken out.
  if (FromRemote() && !state_.resolve && data_.id == 0 && !state_.disable_filter) {
    // Not back to the remote user it came from.
    state_.attempt_filter = true;
    if (state_.op_sites.isSet(data_.filtered)) {
      state_.did_filter = true;
      state_.op_sites.clear(data_.filtered);
    }
  }
  Send(WithoutPassthrough(state_.op_sites));
}

// The delete that takes back an insert which a remote user made outside its part of the data.
bool EntryDispatch::Remove() {
  // Goes on only when RowOperation looked for the sender among the recipients and did not find it.
  // A consolidated sender is left alone.
  if (!state_.attempt_filter || state_.did_filter || commune() == nullptr ||
      commune()->isConsolidatedUser(data_.filtered)) {
    return true;
  }
  if (!load_subscription_data(state_, data_.commit_pos)) return false;
  const a_user_id user = data_.filtered;
  if ((state_.selective_sites.isSet(user) || state_.users_with_only_where.isSet(user)) &&
      state_.bouncing_deletes) {
    BitSet alone;
    alone.set(user);
    Send(WithoutPassthrough(alone));
  }
  return true;
}

bool EntryDispatch::Commit() {
  if (commune() != nullptr) {
    // Has to come before trans_sites is emptied. A transaction with no recipients counts as
    // confirmed too, since haveUsersGotCurTran is true for an empty set; the two flags hold back
    // one that changed subscriptions or carries a receipt from a user that has not confirmed it.
    if (!state_.tran_reloads_subscriptions && !state_.keep_tran_for_op_received &&
        commune()->haveUsersGotCurTran(state_.trans_sites)) {
      data_.confirmed_tran = true;
    }
    commune()->sendCommit(state_.trans_sites);
  }
  state_.trans_sites.clearSet();
  state_.tran_reloads_subscriptions = false;
  state_.keep_tran_for_op_received = false;
  return state_.update_gui == nullptr ||
         state_.update_gui(state_.update_parm, UPDATE_GUI_CHECK_SHUTDOWN, 0, 0, nullptr) != 0;
}

bool EntryDispatch::Subscription() {
  state_.tran_reloads_subscriptions = true;
  // Live log entries make the tables be read afresh. Earlier in the log the tables are ahead of
  // the scan, so their rows are let in one by one as their positions pass.
  if (state_.live_log) {
    ClearSubscriptions(state_);
  } else if (state_.sub_info && !CatchUpSubscriptions(state_, data_.commit_pos)) {
    MessageByID(state_.error_rtn, msg::kReplOutOfMemory);
    return false;
  }
  if (data_.id == kNone) return true;
  if (!load_subscription_data(state_, data_.commit_pos)) return false;
  const a_subscription* found = FindSubscription(*state_.sub_info, data_.id, state_.op, false);
  if (found == nullptr) {
    state_.op_sites.clearSet();
  } else {
    state_.op_sites.andWith(found->created_set);
  }
  return true;
}

void EntryDispatch::Received() {
  if (!FromRemote() || commune() == nullptr) return;
  // The flag keeps Commit from marking this transaction as confirmed, and is set even if the text
  // below cannot be parsed.
  if (!commune()->hasUserGotCurTran(data_.filtered)) state_.keep_tran_for_op_received = true;
  if (const auto received = ParseHexField(state_.op)) {
    commune()->userGotMsg(data_.filtered, *received);
  }
}

bool EntryDispatch::Match() {
  const a_op_type type = data_.op_type;
  // Relies on the enum keeping the _BY types together between these two.
  const bool subscribe_by = type >= OP_SUBSCRIBE_BY && type <= OP_PASSTHROUGH_SUBSCRIBE_BY;
  switch (type) {
    case OP_OLD_SUBSCRIBE_BY:
    case OP_OLD_SUBSCRIBE:
      return process_subscribe_by(state_, subscribe_by, data_, state_.old_sites, false);
    case OP_NEW_SUBSCRIBE_BY:
    case OP_NEW_SUBSCRIBE:
      return process_subscribe_by(state_, subscribe_by, data_, state_.new_sites, true);
    case OP_PASSTHROUGH_SUBSCRIBE_BY:
    case OP_PASSTHROUGH_SUBSCRIBE:
      state_.passthrough_conn = data_.conn_id;
      return process_subscribe_by(state_, subscribe_by, data_, state_.passthrough_sites, false);
    default:
      return process_subscribe_by(state_, subscribe_by, data_, state_.op_sites, false);
  }
}

void EntryDispatch::Recipients() {
  switch (data_.op_type) {
    case OP_USER:
      if (data_.id == kNone) {
        state_.op_sites.clearSet();
      } else {
        state_.op_sites.set(data_.id);
      }
      break;
    case OP_REPORT_CONFLICT:
      state_.op_sites.clearSet();
      break;
    case OP_PASSTHROUGH_USER:
      if (data_.id == kNone) {
        state_.passthrough_conn = 0;
        state_.passthrough_sites.clearSet();
      } else {
        state_.passthrough_conn = data_.conn_id;
        state_.passthrough_sites.set(data_.id);
      }
      break;
    case OP_RELEASE:
      if (in_passthrough_) {
        state_.passthrough_conn = 0;
        state_.passthrough_sites.clearSet();
      }
      break;
    default:  // OP_RESET
      // Ends the collecting for one operation; trans_sites and the passthrough outlast it and
      // stay.
      state_.disable_filter = false;
      state_.op_sites.clearSet();
      state_.old_sites.clearSet();
      state_.new_sites.clearSet();
      break;
  }
}

void EntryDispatch::Brackets() {
  switch (data_.op_type) {
    case OP_RESOLVE_BEGIN:
      if (commune() == nullptr || !commune()->isConsolidatedUser(data_.filtered)) {
        state_.resolve = true;
      }
      break;
    case OP_RESOLVE_END:
      state_.resolve = false;
      break;
    case OP_CALL:
      // Only the outermost call is sent. An inner one takes the depth from 1 to 2 without sending,
      // and OP_SQL is sent only at depth 0, so the statements inside a call do not go out besides
      // the call.
      if (in_passthrough_ && state_.call_nesting++ == 0 && TriggersAllowed()) {
        Send(state_.passthrough_sites);
      }
      break;
    default:  // OP_CALL_END
      // An end whose call came before the passthrough finds depth 0 and must not lower it.
      if (in_passthrough_ && state_.call_nesting > 0) --state_.call_nesting;
      break;
  }
}

// The rows of a subscription being synchronized: the old ones go, the publication's come.
void EntryDispatch::RowTransfer() {
  // Fetched rows and starts do not pass through Send, so their users are noted here for the
  // commit.
  if (data_.op_type != OP_LOCK_TABLE) state_.trans_sites.orWith(state_.op_sites);
  switch (data_.op_type) {
    case OP_SELECT_INSERT:
      Send(state_.op_sites, OP_CODE_OPEN);
      break;
    case OP_SELECT_FETCH:
      if (commune() != nullptr) commune()->sendSyncRows(state_.op_sites, state_.op);
      break;
    case OP_START_SUB:
      if (commune() != nullptr) commune()->startSubscription(state_.op_sites, data_.id, state_.op);
      break;
    default:  // OP_LOCK_TABLE
      if (!state_.receiving && commune() != nullptr) commune()->lockTablesInPub(state_.op);
      break;
  }
}

void EntryDispatch::LogState() {
  if (data_.op_type == OP_UPDATE) {
    // With the filter off, RowOperation no longer takes the sender out of the recipients, until
    // the next OP_RESET.
    if (state_.bouncing_updates &&
        (commune() == nullptr || !commune()->isConsolidatedUser(data_.filtered))) {
      state_.disable_filter = true;
    }
  } else if (data_.id == 0) {  // OP_LOG_STAT: the scan enters the live log
    if (!state_.entered_live_log && commune() != nullptr) commune()->enteringLiveLog();
    state_.entered_live_log = true;
    state_.live_log = true;
  } else if (data_.id == 1) {
    state_.live_log = false;
  }
}

bool EntryDispatch::Handle() {
  switch (data_.op_type) {
    case OP_INIT:
      state_.resolve = false;
      state_.call_nesting = 0;
      state_.tran_reloads_subscriptions = false;
      state_.keep_tran_for_op_received = false;
      if (commune() != nullptr) commune()->issueResends();
      return true;
    case OP_NORMAL:
    case OP_REMOTE:
      RowOperation();
      return true;
    case OP_OLD:
    case OP_NEW: {
      const bool old = data_.op_type == OP_OLD;
      BitSet users = old ? state_.old_sites : state_.new_sites;
      users.remove(old ? state_.new_sites : state_.old_sites);
      // Users in op_sites are left out because RowOperation sends them the operation itself.
      users.remove(state_.op_sites);
      Send(WithoutPassthrough(users));
      return true;
    }
    case OP_REMOVE:
      return Remove();
    case OP_DELETE:
      Send(WithoutPassthrough(state_.op_sites));
      return true;
    case OP_SQL:
      if (in_passthrough_ && data_.id != 0 && state_.call_nesting == 0 && TriggersAllowed()) {
        Send(state_.passthrough_sites);
      }
      return true;
    case OP_COMMIT:
      return Commit();
    case OP_SUBSCRIBE_BY:
    case OP_OLD_SUBSCRIBE_BY:
    case OP_NEW_SUBSCRIBE_BY:
    case OP_PASSTHROUGH_SUBSCRIBE_BY:
    case OP_SUBSCRIBE:
    case OP_OLD_SUBSCRIBE:
    case OP_NEW_SUBSCRIBE:
    case OP_PASSTHROUGH_SUBSCRIBE:
      return Match();
    case OP_USER:
    case OP_REPORT_CONFLICT:
    case OP_PASSTHROUGH_USER:
    case OP_RELEASE:
    case OP_RESET:
      Recipients();
      return true;
    case OP_RESOLVE_BEGIN:
    case OP_RESOLVE_END:
    case OP_CALL:
    case OP_CALL_END:
      Brackets();
      return true;
    case OP_SUBSCRIPTION:
      return Subscription();
    case OP_SELECT_INSERT:
    case OP_SELECT_FETCH:
    case OP_START_SUB:
    case OP_LOCK_TABLE:
      RowTransfer();
      return true;
    case OP_RECEIVED:
      Received();
      return true;
    case OP_LOG_STAT:
    case OP_UPDATE:
      LogState();
      return true;
    case OP_VLOG_INFO:
    case OP_BLOB_RAW_DATA:
    case OP_AUDIT:
    case OP_TRUNCATE_OUTPUT:
    case OP_RESET_PUB_INFO:
    case OP_RENAME_OUTPUT:
      return false;  // not for replication: the scan must stop
    default:
      return true;
  }
}

int Output(a_dbput_state& state, a_output_data& data) {
  // An entry may come in pieces. Its text gathers in state.op and nothing is handled before the
  // last one: of pieces of 100, 100 and 40 bytes, the first two only return 100, and the third
  // acts on all 240.
  if (!data.was_continued) {
    state.op.clear();
    if (data.table_operation) {
      state.attempt_filter = false;
      state.did_filter = false;
      state.selective_sites.clearSet();
    }
  }
  state.op.append(data.text());
  if (data.is_continued) return static_cast<int>(data.length);
  if (data.commit_pos != 0 && data.commit_pos != kNoRedoPos && state.user_commune) {
    // Must precede Handle: the offset decides which users are active, and sendCommit sends it as
    // the position of the commit.
    state.user_commune->setCurLogOffset(data.commit_pos);
  }
  if (data.op_type > OP_LOCK_TABLE) return -1;
  if (!EntryDispatch(state, data).Handle()) return -1;
  // The sending methods return nothing, so their failures show only here.
  if (state.user_commune && state.user_commune->error()) return -1;
  return static_cast<int>(data.length);
}

}  // namespace

// Resetting sub_info makes the next load read everything again. The queues go with it, or that
// read would put their rows in twice.
void ClearSubscriptions(a_dbput_state& state) {
  state.sub_info.reset();
  state.sub_not_created.clear();
  state.sub_not_started.clear();
  state.users_with_only_where.clearSet();
}

int OutputToMessage(a_dbput_state& state, a_output_data& data) {
  try {
    return Output(state, data);
  } catch (const std::bad_alloc&) {
    MessageByID(state.error_rtn, msg::kReplOutOfMemory);
    return -1;
  }
}

}  // namespace admintool
