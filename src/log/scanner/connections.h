// Keeps the transactions of the log's connections apart: each has a store of its own, which reaches
// the output only when the transaction ends. In chronological order all share one store.
//
// "The connection" is that of the record being replayed. During a trial of forced recovery nothing
// here changes anything but the trial.
#pragma once

#include <map>
#include <memory>

#include "storage/log_records.h"
#include "storage/temp/stores/store_admin.h"

namespace admintool {

struct a_readlog_info;

class Connections {
 public:
  explicit Connections(a_readlog_info& scan) : scan_(scan) {}

  // Stores will come from the application's administrator.
  void UseAdmin(VAdmin& admin) { admin_ = &admin; }

  // Starting twice and stopping what has not started do nothing. With `close`, stopping first ends
  // every connection, the lowest number first.
  void do_startup();
  void do_shutdown(bool close);
  bool started() const { return started_; }

  // Whether a record of the connection is plausible.
  bool Knows(a_connection_id connection) const;

  // Makes the connection the back-end's current one, and creates it if it is new.
  void Switch();
  void SwitchIfChanged(a_connection_id connection) {
    if (connection != 0 && connection != active_conn_) Switch();
  }

  // The next record of any connection will switch afresh.
  void Deactivate() { active_conn_ = 0; }

  // For a record that makes sense only within a connection: leaves with kScanCorrupt without one.
  void Require();

  // In chronological order, gives a record of no connection a store to go into.
  void ProvideChronologicalStore();

  // A Connect record: ends the connection that had the number before.
  void Begin();

  // Rolls the connection's transaction back and forgets the connection.
  void End() { End(false); }

  void Commit(a_redo_pos position);
  void Rollback();

  a_connection_id active_conn() const { return active_conn_; }

  // The store in use; null when there is none.
  VStore* store() const { return active_ == accounts_.end() ? nullptr : active_->second.vstore; }

  // Whether the connection is refreshing a materialized view, whose rows nobody wants.
  bool InsideRefresh() const { return store() != nullptr && store()->insideRefreshMV(); }

  // Valid while started.
  VAdmin& admin() const { return *admin_; }

 private:
  struct a_scan_conn {
    void* gen_data = nullptr;
    VStore* vstore = nullptr;
  };
  using Accounts = std::map<a_connection_id, a_scan_conn>;

  void End(bool at_shutdown);
  void EndTransaction(bool keep, bool keep_offset);
  void StopAfterMatch() const;
  bool KeepsRolledBackWork() const;

  a_readlog_info& scan_;
  bool started_ = false;
  VAdmin* admin_ = nullptr;
  std::unique_ptr<VAdmin> own_admin_;
  Accounts accounts_;
  Accounts::iterator active_ = accounts_.end();
  a_connection_id active_conn_ = 0;
};

}  // namespace admintool
