// Which of a user's queued messages can be applied next, and what to ask again for at the end of
// a pass.
#include <algorithm>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/receive/apply.h"
#include "replication/receive/receive_side.h"
#include "replication/sql/hooks.h"
#include "replication/sql/remote_commands.h"

namespace admintool {
namespace {

// `last` is not compared; establish_working_list tells a copy from a conflict by the length.
bool SamePlace(const a_dbget_msg& a, const a_dbget_msg& b) {
  return a.id.prev == b.id.prev && a.id.serial == b.id.serial;
}

// A confirmation without operations, which the next message of the same place goes on from.
bool IsPing(const a_dbget_msg& msg) {
  return msg.type == MSG_OPERATIONS_WITH_COMMIT && msg.id.serial == 0 && msg.id.prev == msg.id.last;
}

// After prev 100, last 250, serial 0 comes either prev 250, serial 0, or prev 100, serial 1.
bool Continues(const a_dbget_msg& current, const a_dbget_msg& next) {
  return (next.id.prev == current.id.last && next.id.serial == 0) ||
         (next.id.prev == current.id.prev && next.id.serial == current.id.serial + 1);
}

std::string Decimal(a_redo_pos position) { return RedoPosToString(position); }

// Drops the heads that can never be applied. Gives 0 or the code of a failed delete.
int DropStale(a_dbget_state& state, a_dbget_user& user) {
  // With `received` at 250, a head starting at 100 is dropped and one starting at 250 stays,
  // unless it confirms a position beyond `log_sent`.
  while (!user.messages.empty()) {
    a_dbget_msg& head = user.messages.front();
    if (head.confirm != kNoRedoPos && head.confirm > user.log_sent) {
      MessageByID(state.warning_rtn, msg::kReplConfirmBeyondSent, user.name, Decimal(user.log_sent),
                  user.name, Decimal(head.confirm));
    } else if (head.id.prev < user.received) {
      MessageByID(state.warning_rtn, msg::kReplAlreadyApplied, user.name,
                  msgid_to_string(state, head.resend, head.id));
    } else {
      return 0;
    }
    user.msg_events |= kDroppedStale;
    const MSGRET deleted = DropMessage(state, std::move(head.message));
    // The head leaves the queue even when its delete failed, so a later call does not meet it
    // again.
    user.messages.pop_front();
    if (deleted != MSG_SUCCESS) return deleted;
  }
  return 0;
}

void ExplainMissing(const a_dbget_state& state, const a_dbget_user& user, const a_msg_id& expected,
                    bool explain) {
  if (!explain) return;
  MessageByID(state.error_rtn, msg::kReplMissingMessage, user.name,
              msgid_to_string(state, user.rereceive_count, expected));
}

}  // namespace

// Walks the unbroken chain from `received`, remembers the last usable commit and moves everything
// up to it to `working`. When a run is found, `resend` keeps the caller's value, so callers must
// set it first.
int establish_working_list(a_dbget_state& state, a_dbget_user& user, bool explain, bool& resend) {
  if (const int dropped = DropStale(state, user); dropped != 0) return dropped;
  MessageList& messages = user.messages;
  if (messages.empty()) return 0;
  const a_redo_pos received = user.received;
  // Heads before `received` are gone by now, so another `prev` means a gap. With `received` 250
  // and a head at 400, the missing message is 250 to 400, serial 0.
  if (messages.front().id.prev != received || messages.front().id.serial != 0) {
    resend = true;
    ExplainMissing(state, user, {received, messages.front().id.prev, 0}, explain);
    return 0;
  }

  auto current = messages.begin();
  auto run_end = messages.end();
  const a_dbget_msg* first_open = nullptr;  // the first message without a commit
  for (;;) {
    if (current->type == MSG_OPERATIONS_WITH_NO_COMMIT && first_open == nullptr) {
      first_open = &*current;
    }
    // Take 100-100 serial 0 and serial 1 without commit, then 100-250 serial 2 with one: its
    // `prev` equals the first open message's `last`, so the run ends there. A following 250-300
    // does not match 100 and stays queued for the next run.
    if (current->type == MSG_OPERATIONS_WITH_COMMIT &&
        (first_open == nullptr || current->id.prev == first_open->id.last ||
         (current->id.prev == 0 && first_open->id.prev == 0))) {
      run_end = current;
    }
    auto next = std::next(current);
    // A ping is exempt: 100-100 shares its place with a following 100-250, which is its successor
    // and not a copy.
    while (next != messages.end() && SamePlace(*current, *next) && !IsPing(*current)) {
      // In a conflict nothing is moved, even if a usable commit was passed earlier in the walk.
      if (current->len != next->len) {
        if (explain) {
          MessageByID(state.error_rtn, msg::kReplConflictingDuplicates,
                      msgid_to_string(state, current->resend, current->id),
                      msgid_to_string(state, next->resend, next->id), user.name);
        }
        resend = true;
        return 0;
      }
      MessageByID(state.warning_rtn, msg::kReplDuplicateMessage, user.name,
                  msgid_to_string(state, next->resend, next->id));
      const MSGRET deleted = DropMessage(state, std::move(next->message));
      // Only elements behind `current` are erased, so `run_end` and `first_open` stay valid.
      next = messages.erase(next);
      if (deleted != MSG_SUCCESS) return deleted;
    }
    if (next == messages.end() || !Continues(*current, *next)) break;
    current = next;
  }

  if (run_end != messages.end()) {
    user.working.splice(user.working.end(), messages, messages.begin(), std::next(run_end));
    return 0;
  }
  const auto after = std::next(current);
  // After 100-100 serial 1, serial 2 at 100 is expected; after 100-250, serial 0 at 250.
  a_msg_id expected{.prev = current->id.last,
                    .serial = current->id.last == current->id.prev ? current->id.serial + 1 : 0};
  expected.last = after != messages.end() ? after->id.prev : expected.prev;
  // A commit in the queue without a run waits behind something missing. With none queued, `resend`
  // becomes false.
  resend = std::ranges::any_of(
      messages, [](const a_dbget_msg& msg) { return msg.type == MSG_OPERATIONS_WITH_COMMIT; });
  ExplainMissing(state, user, expected, explain);
  return 0;
}

int EndOfPass(a_dbget_state& state) {
  int failed = 0;  // the first delete that failed; the rest are still tried, as after applying
  for (auto& bucket : state.user_table) {
    for (auto at = bucket.begin(); at != bucket.end();) {
      a_dbget_user& user = *at;
      // Patience 2, if not renewed, lets two passes go by; the third acts.
      if (user.patience > 0) {
        --user.patience;
        ++at;
        continue;
      }
      bool asked = !state.apply;
      if (state.apply) {
        // Stays true when a run is found, so messages left behind that run are asked for again.
        bool resend = true;
        if (!user.messages.empty()) {
          if (const int dropped = establish_working_list(state, user, true, resend))
            return failed != 0 ? failed : dropped;
        }
        // This counts even with an empty queue, when the messages that showed the gap are no
        // longer held.
        const bool gap =
            (user.msg_events & kOlderLeavesGap) && !(user.msg_events & kOlderContinues);
        if ((!user.messages.empty() && resend) || gap) {
          // Not asked for: the user and its messages stay for a later pass to ask again.
          if (SQL_RemoteRereceive(*state.sqlconn, user.name) != SQL_SUCCESS)
            return failed != 0 ? failed : kApplyFailed;
          asked = true;
          if (state.hook_list != nullptr) {
            CallDuzoderuHook(*state.sqlconn, *state.hook_list, "sp_hook_duzoderu_message_missing",
                             {{"remote user", user.name}});
          }
        }
      }
      // Deleting follows the request: done first, a refused request would leave the messages
      // neither in the link nor asked for. When nothing was asked, they stay in their links and
      // only the queue is freed.
      for (a_dbget_msg& msg : user.messages) {
        if (!asked) continue;
        const MSGRET deleted = DropMessage(state, std::move(msg.message));
        if (failed == 0) failed = deleted;
      }
      at = bucket.erase(at);  // a run set up here stays in its link
    }
  }
  return failed;
}

}  // namespace admintool
