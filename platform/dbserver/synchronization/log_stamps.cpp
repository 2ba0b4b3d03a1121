// What a scan of the log needs to know of a synchronization client's own connection: its status
// word, stamped before its rows so that a download it applies is not uploaded again, and its
// START and STOP SYNCHRONIZATION DELETE. A scan may begin at any transaction, so both are logged
// again in each transaction that they still hold for.
#include "dbserver/engine/listener.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/process/server.h"
#include "dbserver/synchronization/synchronization.h"
#include "dbserver/txn/transaction.h"

namespace dbserver::synchronization {
namespace {

// A Generic_OP record of kind 0: application, a text that is not used, the connection's name, and
// the status word.
void AddStamp(Session& session, LogRecorder& recorder, uint32_t status) {
  std::string application;
  std::string name;
  if (const Result<Connection*> connection = Connection::Of(session); connection.ok()) {
    application = (*connection)->info().application;
    name = (*connection)->info().name;
  }
  recorder.Add(RedoOp::kGenericOp, [&](FieldWriter& out) {
    out.Number<uint8_t>(admintool::GOP_CONN_REGISTRATION_STAMP);
    out.CountedText<uint8_t>(application);
    out.CountedText<uint8_t>({});
    out.CountedText<uint8_t>(name);
    out.Number<uint32_t>(status);
  });
}

// Stamps each transaction before its first row, and again before a row whenever the word has
// changed. A stamp that a failed statement took back with it is written anew.
class StatusStamper final : public Listener {
 public:
  explicit StatusStamper(Session& session) : session_(session), state_(StateOf(session)) {}

  Status BeforeRow(const RowChange&) override {
    const ConnectionState& state = state_;
    if (!state.status_set) return {};
    if (recorder_ == nullptr) recorder_ = LogRecorder::Of(session_);
    LogRecorder* recorder = recorder_;
    if (recorder == nullptr) return {};
    PendingRecords& records = session_.transaction().log_records();
    if (!stamp_.empty() && state.status == stamped_status_ && TRY(IsIntact(records))) return {};
    const size_t before = records.size();
    AddStamp(session_, *recorder, state.status);
    stamp_at_ = before;
    stamp_ = TRY(records.Read(before, records.size() - before));
    stamped_cuts_ = records.cuts();
    stamped_status_ = state.status;
    return {};
  }

  void AfterTransaction(bool) override { stamp_.clear(); }

 private:
  // Records that nothing has cut into are as they were, wherever they are kept.
  Result<bool> IsIntact(const PendingRecords& records) const {
    if (records.size() < stamp_at_ + stamp_.size()) return false;
    if (records.cuts() == stamped_cuts_) return true;
    return TRY(records.Read(stamp_at_, stamp_.size())) == stamp_;
  }

  Session& session_;
  const ConnectionState& state_;     // the session's own, looked up once rather than for each row
  LogRecorder* recorder_ = nullptr;  // the session's, once found: it lasts as long as this does
  size_t stamp_at_ = 0;
  std::string stamp_;  // empty: none in this transaction
  uint64_t stamped_cuts_ = 0;
  uint32_t stamped_status_ = 0;
};

void AddDeleteSwitch(LogRecorder& recorder, bool start) {
  recorder.Add(RedoOp::kSynchronization, [&](FieldWriter& out) {
    out.Number<uint32_t>(admintool::kNoSysNum);  // every publication
    out.Number<uint8_t>(start);
  });
}

// Begins each transaction of a connection whose deletes are stopped by saying so.
class DeleteSwitchRepeater final : public Listener, public LogExtension {
 public:
  DeleteSwitchRepeater(Session& session, LogRecorder& recorder)
      : session_(session), recorder_(recorder) {
    recorder.Extend(*this);
  }

  void OpenTransaction() override {
    if (StateOf(session_).deletes_stopped) AddDeleteSwitch(recorder_, /*start=*/false);
  }

 private:
  Session& session_;
  LogRecorder& recorder_;
};

}  // namespace

void SwitchDeletes(Session& session, bool start) {
  ConnectionState& state = StateOf(session);
  // A switch that opens a transaction is its first record.
  if (start) state.deletes_stopped = false;
  if (LogRecorder* recorder = LogRecorder::Of(session)) AddDeleteSwitch(*recorder, start);
  state.deletes_stopped = !start;
}

void RegisterLogStamps(Registry& registry) {
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    return std::make_unique<StatusStamper>(session);
  });
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    LogRecorder* recorder = LogRecorder::Of(session);
    if (recorder == nullptr) return nullptr;
    return std::make_unique<DeleteSwitchRepeater>(session, *recorder);
  });
}

}  // namespace dbserver::synchronization
