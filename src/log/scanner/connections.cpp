/*
 * Routes the work of each connection into its store and tells the back-end when a transaction
 * ends. Switch picks or creates the account, and the back-end calls that follow apply to it.
 * Commit, Rollback and End all settle the transaction through EndTransaction, and may then leave
 * the scan if a match was found. The active account and the active number are separate state:
 * clearing the number alone forces a new switch while the store stays in use.
 */
#include "log/scanner/connections.h"

#include <utility>

#include "log/scanner/scan_state.h"

namespace admintool {

void Connections::do_startup() {
  if (started_ || scan_.recovering) return;
  const a_scan_log& sinfo = scan_.sinfo;
  a_start_info start;
  scan_.back_end().LogStartup(start);

  // An administrator supplied through UseAdmin is kept; otherwise one is made here and owned until
  // shutdown. Its message routine comes from the start information, so LogStartup has to run
  // first.
  if (admin_ == nullptr) {
    auto admin = std::make_unique<VAdmin>();
    admin->init({._msg_rtn = start.message_rtn,
                 ._error_rtn = sinfo.errorrtn,
                 ._log_rtn = sinfo.logrtn,
                 ._warn_rtn = sinfo.warningrtn,
                 ._debug_mode = sinfo.debug},
                {.exclude_trigger = !sinfo.include_trigger_trans && !sinfo.comment_trigger_trans},
                sinfo.memory);
    own_admin_ = std::move(admin);
    admin_ = own_admin_.get();
  }
  // Log transfer sets this before each poll, by its language version and the kind of poll; a
  // start in the middle of a poll must not change what that poll delivers.
  if (sinfo.app_type != APP_DBTLTM) scan_.settings.process_blobs = sinfo.blob_support;
  started_ = true;
}

void Connections::do_shutdown(bool close) {
  if (!started_ || scan_.recovering) return;
  // Each End removes the account it was given, which is what finishes this loop. It would remove
  // nothing during recovery, hence the test above.
  while (close && !accounts_.empty()) {
    scan_.reader.ids.connection = accounts_.begin()->first;
    End(true);
  }

  started_ = false;
  // Let go before the accounts are emptied, so that store() cannot follow an iterator to a removed
  // one.
  active_ = accounts_.end();
  active_conn_ = 0;
  while (!accounts_.empty()) admin_->destroy(accounts_.extract(accounts_.begin()).mapped().vstore);
  admin_->destroyAllBlobs();
  // Only an administrator made here is finished, after its stores are destroyed, and the next
  // startup makes another. The application's stays in place for that startup.
  if (const std::unique_ptr<VAdmin> admin = std::move(own_admin_)) {
    admin_ = nullptr;
    admin->fini();
  }
}

bool Connections::Knows(a_connection_id connection) const {
  // Without a number, a start or separate accounts there is nothing to judge by, so the record
  // passes. Otherwise the connection must have an account or have begun in the trial.
  return connection == 0 || !started_ || scan_.sinfo.chronological_order ||
         accounts_.contains(connection) || scan_.trial.connections.contains(connection);
}

void Connections::Switch() {
  if (scan_.recovering) return;
  if (!started_) {
    MessageByID(scan_.log_rtn(), msg::kLogWithoutStartup);
    do_startup();
  }

  // No connection is active until the switch is complete, in case it fails half-way.
  const a_connection_id connection = scan_.curr_conn();
  auto account = std::exchange(active_, accounts_.end());
  active_conn_ = 0;
  // In chronological order the active account is kept whatever the number: if 5 came first, 7 goes
  // on using the account filed under 5. Otherwise the back-end's data for the old connection is
  // saved before LogSetConnection replaces it, and 7 gets its own account.
  if (account == accounts_.end() || !scan_.sinfo.chronological_order) {
    if (account != accounts_.end()) account->second.gen_data = scan_.back_end().LogGetConnection();
    account = accounts_.find(connection);
  }
  if (account == accounts_.end()) {
    const a_scan_conn created{.vstore = admin_->create(TC_TRAN_PAGE)};
    account = accounts_.emplace(connection, created).first;
  }
  scan_.back_end().LogSetConnection(connection, account->second.vstore, account->second.gen_data);
  active_ = account;
  active_conn_ = connection;
}

void Connections::Require() {
  if (scan_.curr_conn() == 0) {
    scan_.Error(msg::kLogRecordWithoutConnection);
    suicide(kScanCorrupt);
  }
  // The records that a Replay record brings back do not switch by themselves.
  if (store() == nullptr) Switch();
}

void Connections::ProvideChronologicalStore() {
  if (!scan_.sinfo.chronological_order || store() != nullptr || scan_.recovering) return;
  // Any nonzero number would do to file the shared store under; later connections take that store
  // over.
  scan_.reader.ids.connection = 1;
  Switch();
}

void Connections::Begin() {
  const a_connection_id connection = scan_.curr_conn();
  if (connection == 0) Require();
  // Switch does nothing during recovery, so this note is what lets Knows accept the connection's
  // later records.
  if (scan_.recovering) scan_.trial.connections.insert(connection);
  if (!scan_.sinfo.chronological_order && accounts_.contains(connection)) {
    End();
    // End has set the number to 0, and Switch would otherwise open an account for that.
    scan_.reader.ids.connection = connection;
  }
  Switch();
}

void Connections::End(bool at_shutdown) {
  if (scan_.recovering) return;
  const a_connection_id connection = scan_.curr_conn();
  const a_redo_pos release_pos = scan_.stream.RL_GetRelevantOffset();
  // The rollback, the release and the erasure below act on the active account, so it must be the
  // one that is ending.
  SwitchIfChanged(connection);

  // The shared store may hold the work of several connections, so at shutdown it is delivered
  // without a rollback.
  if (at_shutdown && scan_.sinfo.chronological_order) {
    EndTransaction(true, false);
  } else {
    scan_.back_end().LogRollback();
    EndTransaction(KeepsRolledBackWork(), false);
  }
  // Whether the user is selected must be asked before the user is dropped, as must the same
  // question in EndTransaction.
  scan_.back_end().LogRelease(scan_.users.RL_UserSelected(connection), release_pos);
  scan_.users.RL_DropUser(connection);

  // Fetched while the account still exists, since store() reads it from there.
  VStore* const ended = store();
  accounts_.erase(active_);
  active_ = accounts_.end();
  active_conn_ = scan_.reader.ids.connection = 0;
  admin_->destroy(ended);
  // Skipped at shutdown, where leaving early would strand the remaining connections.
  if (!at_shutdown) StopAfterMatch();
}

// Does not switch by itself, and neither does Rollback: the caller must have made the connection
// current.
void Connections::Commit(a_redo_pos position) {
  scan_.back_end().LogCommit(position);
  EndTransaction(true, true);
  StopAfterMatch();
}

void Connections::Rollback() {
  scan_.back_end().LogRollback();
  EndTransaction(KeepsRolledBackWork(), true);
  StopAfterMatch();
}

void Connections::EndTransaction(bool keep, bool keep_offset) {
  // Any one failing condition discards the store. In match mode, even a commit is discarded until
  // the match has been found.
  const bool output = keep && scan_.users.RL_UserSelected(scan_.curr_conn()) &&
                      !scan_.moveto_mode && (!scan_.sinfo.match_mode || scan_.match_found);
  scan_.back_end().LogEndTransaction(
      output ? LOG_STORE_AND_OUTPUT_TRANSACTION : LOG_DISCARD_TRANSACTION,
      scan_.stream.RL_GetRelevantOffset(), keep_offset);
}

void Connections::StopAfterMatch() const {
  if (scan_.match_found && !scan_.recovering) suicide(kScanDone);
}

// The inverse of work that was rolled back would undo what never happened.
bool Connections::KeepsRolledBackWork() const {
  return !scan_.sinfo.remove_rollback && !scan_.sinfo.generate_reciprocals;
}

}  // namespace admintool
