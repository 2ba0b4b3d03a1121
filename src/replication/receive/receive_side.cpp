/*
 * Runs the receive pass. DBGetInit copies the settings and opens either one apply connection for
 * the loop thread or one per worker. DBGetPoll then repeats a cycle: take finished entries back,
 * hand out next runs, and read one more message when nothing waits. An entry circulates from
 * `pending` to a worker, or the loop itself, to `done_work` and back, until its user has no
 * further run. `mutex` guards those two lists and `sleep_mutex` the worker slots; no function here
 * holds both at once.
 */
#include "replication/receive/receive_side.h"

#include <algorithm>

#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/oob/out_of_band.h"
#include "replication/receive/apply.h"
#include "replication/sql/catalog.h"
#include "replication/sql/hooks.h"

namespace admintool {
namespace {

constexpr size_t kWorkerStack = 20480;
constexpr uint32_t kDefaultTransactionSize = 20;

// A wakeup brings an entry, or the end when the slot is empty. The entry is taken under the lock
// but applied without it, so the loop can go on serving other slots.
void worker_thread(a_dbget_state& state, a_dbget_thread& slot) {
  for (;;) {
    slot.wakeup.Wait();
    std::unique_ptr<a_busy_user> entry;
    {
      const std::lock_guard lock(state.sleep_mutex);
      entry = std::move(slot.entry);
    }
    if (!entry) return;
    try {
      process_dbget_user(state, *entry, slot.previous_ret);
    } catch (const std::exception&) {
      entry->ret = kFatalApply;  // no memory: nothing more is applied in this run
      state.worker_fatal_error = true;
    }
    slot.previous_ret = entry->ret;
    {
      // The result is on `done_work` before the slot turns idle and before the signal, so the loop
      // that this signal wakes can find it.
      const std::lock_guard lock(state.mutex);
      state.done_work.push_back(std::move(entry));
    }
    {
      const std::lock_guard lock(state.sleep_mutex);
      slot.busy = false;
      ++state.sleep_count;
    }
    state.worker_semaphore.Signal();
  }
}

// Wakes each started worker with an empty slot and waits for it; one still applying finishes
// first. Slots without a thread exist when StartWorkers failed halfway.
void StopWorkers(a_dbget_state& state) {
  for (const auto& slot : state.thread) {
    if (!slot->thread.started()) continue;
    {
      const std::lock_guard lock(state.sleep_mutex);
      slot->entry.reset();
    }
    slot->wakeup.Signal();
    slot->thread.Join();
  }
  state.thread.clear();
}

// Opens all connections before the first thread starts, so a refused connection leaves no thread
// running. On false, the slots made so far stay in `state.thread`.
bool StartWorkers(a_dbget_state& state) {
  for (uint32_t number = 0; number < state.threads; ++number) {
    auto slot = std::make_unique<a_dbget_thread>();
    slot->sqlconn =
        SQL_Connect(*state.sqlinfo, CONN_APPLY, "Worker" + std::to_string(number), nullptr);
    if (!slot->sqlconn) return false;
    state.thread.push_back(std::move(slot));
  }
  for (const auto& slot : state.thread) {
    a_dbget_thread& mine = *slot;
    if (!mine.thread.Start("Worker", kWorkerStack, [&state, &mine] { worker_thread(state, mine); }))
      return false;
  }
  // No worker touches the count before it has been handed an entry, so it can be set after the
  // starts.
  state.sleep_count = state.threads;
  return true;
}

// A failure of applying counts also once intake has found no more messages, so that it is never
// taken for a pass that went well.
void KeepFailure(int& status, int result) {
  if (result != 0 && (status == 0 || status == MSG_NO_MESSAGES)) status = result;
}

// Takes the entries of finished workers back, with the first failure among them.
void CollectFinished(a_dbget_state& state, int& status) {
  std::list<std::unique_ptr<a_busy_user>> finished;
  {
    const std::lock_guard lock(state.mutex);
    // Emptied under the lock but worked through without it, so workers can deliver while a hook
    // runs.
    finished.splice(finished.end(), state.done_work);
  }
  for (std::unique_ptr<a_busy_user>& entry : finished) {
    --state.thread_count;
    KeepFailure(status, entry->ret);
    if (state.hook_list != nullptr) {
      CallDuzoderuHook(*state.sqlconn, *state.hook_list, "sp_hook_duzoderu_message_apply_end",
                       {{"remote user", entry->user->name}});
    }
  }
  const std::lock_guard lock(state.mutex);
  // Failed or not, each entry goes back to `pending`, where Dispatch clears `processing` and looks
  // for the user's next run.
  state.pending.splice(state.pending.end(), finished);
}

// The name finds the bucket, the address the user. The user is destroyed here, so `user` must not
// be used afterwards.
void RemoveUser(a_dbget_state& state, const a_dbget_user& user) {
  auto& bucket = state.user_table[UserBucket(user.name)];
  bucket.remove_if([&](const a_dbget_user& in) { return &in == &user; });
}

// Hands `entry` to an idle worker, waiting for one.
void HandToWorker(a_dbget_state& state, std::unique_ptr<a_busy_user> entry) {
  for (;;) {
    {
      const std::lock_guard lock(state.sleep_mutex);
      // `sleep_count` equals the number of slots that are not busy, as both change together under
      // this lock. Above 0, the search must find a slot.
      if (state.sleep_count > 0) {
        const auto slot =
            std::ranges::find_if(state.thread, [](const auto& s) { return !s->busy; });
        a_dbget_thread& worker = **slot;
        worker.busy = true;
        --state.sleep_count;
        entry->sqlconn = worker.sqlconn.get();
        entry->thread_id = static_cast<size_t>(slot - state.thread.begin());
        worker.entry = std::move(entry);
        worker.wakeup.Signal();
        return;
      }
    }
    // Signals may be left over from workers that finished earlier, so the count is looked at again
    // after each wait.
    state.worker_semaphore.Wait();
  }
}

// Starts applying the users that wait, each with its next run.
void Dispatch(a_dbget_state& state, int& status) {
  for (;;) {
    std::unique_ptr<a_busy_user> entry;
    {
      const std::lock_guard lock(state.mutex);
      if (state.pending.empty()) return;
      entry = std::move(state.pending.front());
      state.pending.pop_front();
    }
    a_dbget_user& user = *entry->user;
    user.processing = false;
    if (user.messages.empty() && user.working.empty()) {
      if (state.apply) RemoveUser(state, user);
      continue;
    }
    bool resend = false;
    // `resend` is ignored here, since a missing message may still arrive in this pass; EndOfPass
    // does the asking.
    if (const int result = establish_working_list(state, user, false, resend); result != 0) {
      KeepFailure(status, result);
      continue;
    }
    if (user.working.empty()) continue;
    // Taken off again only by CollectFinished, so DBGetPoll cannot end the pass with a result
    // uncollected.
    ++state.thread_count;
    user.processing = true;
    if (state.hook_list != nullptr) {
      CallDuzoderuHook(*state.sqlconn, *state.hook_list, "sp_hook_duzoderu_message_apply_begin",
                       {{"remote user", user.name}});
    }
    if (state.threads > 0) {
      HandToWorker(state, std::move(entry));
      continue;
    }
    // Without workers the run is applied right here, but still goes over `done_work`, so the end
    // hook and the next run follow the same path.
    entry->sqlconn = state.apply_sqlconn.get();
    process_dbget_user(state, *entry, 0);
    KeepFailure(status, entry->ret);
    const std::lock_guard lock(state.mutex);
    state.done_work.push_back(std::move(entry));
  }
}

bool AllWorkersIdle(a_dbget_state& state) {
  const std::lock_guard lock(state.sleep_mutex);
  return state.sleep_count == state.threads;
}

bool PendingEmpty(a_dbget_state& state) {
  const std::lock_guard lock(state.mutex);
  return state.pending.empty();
}

bool NothingDone(a_dbget_state& state) {
  const std::lock_guard lock(state.mutex);
  return state.done_work.empty();
}

// Forgets a user that no worker has, with the entry that may still wait for it on `pending`. Its
// queued messages stay in their links, to be received again.
void ForgetUser(a_dbget_state& state, const a_dbget_user& user) {
  {
    // The entry holds a plain pointer to the user, so it goes first; Dispatch would otherwise
    // follow it to a destroyed user.
    const std::lock_guard lock(state.mutex);
    state.pending.remove_if([&](const auto& entry) { return entry->user == &user; });
  }
  RemoveUser(state, user);
}

// The counters of users kept from an earlier pass, which the send side may have moved since. A user
// whose counters cannot be read (locked, or no remote user any more) is forgotten rather than
// judged by the old ones: its messages come again, and its counters are read as for a new sender.
int RereadCounters(a_dbget_state& state) {
  for (auto& bucket : state.user_table) {
    for (auto at = bucket.begin(); at != bucket.end();) {
      // Advanced before the user is examined, because ForgetUser may erase this very element.
      a_dbget_user& user = *at++;
      a_user_offsets offsets;
      const an_sql_result result = SQL_GetUserLogOffsets(*state.sqlconn, user.name, offsets);
      if (result == SQL_CONN_DEAD || result == SQL_OUT_OF_MEMORY) return kFatalApply;
      if (result != SQL_SUCCESS) {
        ForgetUser(state, user);
        continue;
      }
      user.rereceive_count = offsets.rereceive;
      user.received = offsets.received;
      user.log_sent = offsets.sent;
      user.confirm_sent = offsets.confirm;
    }
  }
  return 0;
}

}  // namespace

a_dbget_state::~a_dbget_state() {
  for (auto& bucket : user_table) bucket.clear();
  StopWorkers(*this);
}

// The mask works as a remainder only while kUserBuckets is a power of two. With 128 buckets "ab"
// gives 97 + 98 = 195 and lands in bucket 67, as does "ba".
size_t UserBucket(std::string_view name) {
  size_t sum = 0;
  for (const char c : name) sum += static_cast<unsigned char>(c);
  return sum & (kUserBuckets - 1);
}

bool UpdateGui(const a_dbget_state& state, a_gui_status status, uint64_t begin_or_where,
               uint64_t end, const char* text) {
  return !state.update_gui || state.update_gui(status, begin_or_where, end, text);
}

std::string msgid_to_string(const a_dbget_state& state, uint32_t resend, const a_msg_id& id) {
  const a_redo_pos_format format{.hex_output = state.use_hex_offsets};
  return std::to_string(resend) + '-' + RedoPosCustomString(id.prev, format) + '-' +
         RedoPosCustomString(id.last, format) + '-' + std::to_string(id.serial);
}

// A null message counts as dropped. With deleting off, only the object in memory is released.
MSGRET DropMessage(const a_dbget_state& state, std::unique_ptr<a_receive_message> message) {
  if (!message || !state.delete_messages) return MSG_SUCCESS;
  return state.msglayer->MessageDelete(std::move(message));
}

std::unique_ptr<a_dbget_state> DBGetInit(const DBGetSetup& setup) {
  const a_remote_sql& record = *setup.record;
  auto state = std::make_unique<a_dbget_state>();
  if (record.remote_output_file_name != nullptr && *record.remote_output_file_name != '\0') {
    state->getoob_state = std::make_unique<GetOutOfBand>(
        record.remote_output_file_name, record.truncate_remote_output_file != 0,
        setup.error_rtn != nullptr ? setup.error_rtn : record.errorrtn);
  }
  state->msglayer = setup.layer;
  state->sqlinfo = setup.sqlinfo;
  state->putoob_state = setup.putoob;
  state->hook_list = setup.hooks;
  state->sqlconn = setup.main;
  state->error_rtn = setup.error_rtn != nullptr ? setup.error_rtn : record.errorrtn;
  state->message_rtn = record.msgrtn;
  state->log_rtn = record.logrtn != nullptr ? record.logrtn : record.msgrtn;
  // The last fallback is `log_rtn`, which therefore has to be set first.
  state->warning_rtn = setup.warning_rtn != nullptr   ? setup.warning_rtn
                       : record.warningrtn != nullptr ? record.warningrtn
                                                      : state->log_rtn;
  state->verbose = record.verbose != 0;
  state->delete_messages = record.deleted != 0;
  state->apply = record.apply != 0;
  state->batch = record.batch != 0;
  state->delay_secs = std::max<uint32_t>(record.receive_delay, 1);  // never a busy loop
  state->patience_retry = record.batch != 0 ? 0 : record.patience_retry;
  state->use_hex_offsets = record.use_hex_offsets != 0;
  // 0 means no workers: the loop thread then applies over one connection of its own.
  state->threads = std::min(record.threads, SQL_GetMaxThreads());
  state->transaction_size = record.operations != 0 ? record.operations : kDefaultTransactionSize;
  state->version = record.version;
  state->update_gui = setup.update_gui;

  if (state->threads == 0) {
    state->apply_sqlconn = SQL_Connect(*state->sqlinfo, CONN_APPLY, "Apply", nullptr);
    if (!state->apply_sqlconn) return nullptr;
  } else if (!StartWorkers(*state)) {
    StopWorkers(*state);
    return nullptr;
  }
  return state;
}

// Only status 0 lets another message be read. Any other status ends intake, while Dispatch goes on
// with runs that are already complete, unless the failure is fatal.
bool DBGetPoll(a_dbget_state& state, int64_t& secs_to_next_poll, bool& dirty_console) {
  UpdateGui(state, UPDATE_GUI_SET_TITLE, 0, 0,
            OSLangString.GetString(msg::kReplTitleReceiving).c_str());
  UpdateGui(state, UPDATE_GUI_SET_MESSAGE, 0, 0,
            OSLangString.GetString(msg::kReplReceivingMessages).c_str());
  UpdateGui(state, UPDATE_GUI_SET_INDICATOR, 0, 1);
  state.worker_fatal_error = false;
  int status = RereadCounters(state);
  for (;;) {
    CollectFinished(state, status);
    // KeepFailure holds on to an earlier failure, so without the flag a worker's fatal one could
    // go unnoticed.
    if (state.worker_fatal_error) status = kFatalApply;
    if (status != kFatalApply) Dispatch(state, status);
    const bool pending_empty = PendingEmpty(state);
    if (pending_empty && status == 0) {
      std::unique_ptr<a_receive_message> message;
      status = state.msglayer->MessageReceive(message);
      if (status == MSG_SUCCESS) {
        dirty_console = true;
        status = HandleMessage(state, std::move(message));
      }
      continue;
    }
    if (!pending_empty && status != kFatalApply) continue;
    if (state.worker_fatal_error) status = kFatalApply;
    // Both tests are needed: a result can be collected, lowering `thread_count`, before its worker
    // has marked itself idle.
    if (state.thread_count == 0 && AllWorkersIdle(state)) break;
    // A worker that delivers between this check and the wait signals afterwards, and the semaphore
    // keeps that signal.
    if (NothingDone(state)) state.worker_semaphore.Wait();
  }
  bool okay = status == MSG_NO_MESSAGES;
  if (!okay) {
    MessageErrString(state.error_rtn, msg::kReplReceiveFailed, static_cast<MSGRET>(status));
  }
  // A message asked for again that could not be deleted, or a request for messages that the
  // database refused, fails the pass as any other failure would.
  if (status != kFatalApply) {
    // EndOfPass erases users, so no entry may still point at one. `pending` is empty here, but
    // after a fatal failure it may not be, as Dispatch was skipped.
    if (const int cleared = EndOfPass(state); cleared != 0 && okay) {
      MessageErrString(state.error_rtn, msg::kReplReceiveFailed, static_cast<MSGRET>(cleared));
      okay = false;
    }
  }
  // A failed round of a batch run stays due, so that a retry after a link failure receives.
  if (!state.batch) {
    secs_to_next_poll = state.delay_secs;
  } else {
    secs_to_next_poll = okay ? -1 : 0;
  }
  return okay;
}

void DBGetFini(std::unique_ptr<a_dbget_state>& state) { state.reset(); }

}  // namespace admintool
