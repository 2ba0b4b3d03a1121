// The exported log transfer interface: a handle over a scan with the LogLTL back-end.
#include <admintool/log_transfer.h>

#include <memory>
#include <optional>
#include <utility>

#include "locale/messages/lang_string.h"
#include "log/scanner/scanner.h"
#include "log/transfer/transfer_record.h"
#include "messages/log_output.h"
#include "report/exported.h"
#include "storage/temp/stores/store.h"

namespace admintool::ltl {
namespace {

// Ties one scan to the back-end that it feeds. The scan reaches the back-end through a plain
// pointer, so the object must stay at one address from Open to Close.
class LogTransfer {
 public:
  explicit LogTransfer(const a_dbtltm_info& record)
      : settings_(ReadTransferRecord(record)), backend_(settings_.deliver) {}

  MSG_CALLBACK errorrtn() const { return settings_.sinfo.errorrtn; }

  short Open();
  short ProcessLog(const char* qid, bool do_move);
  bool SetTrunc(std::string_view qid);
  short Close() { return DBScanLogFini(std::move(scan_), kScanStopped, true); }

 private:
  // Where a call goes, and the message that says so.
  struct Destination {
    // For a scan range this is its start, and for a call without an id it is kNoRedoPos.
    a_redo_pos position;
    uint32_t msgid;
    std::optional<a_qid> confirmed = {};  // the command, when the id names one

    // The back-end numbers a chunk's column from 1 in blob_index, so 0 means a command that
    // carries no chunk.
    bool inside_value() const { return confirmed && confirmed->blob_index != 0; }
  };

  std::optional<Destination> FindDestination(const char* qid) const;
  bool ResumesBehind(const Destination& destination) const;
  bool KeepsWhatItStores(const Destination& destination) const;
  short Move(Destination destination);
  short Deliver(a_redo_pos position);

  // The order matters: the back-end is built from the settings, and the scan, declared last, is
  // destroyed while both still exist.
  TransferSettings settings_;
  LogLTL backend_;
  a_redo_pos scan_range_start_ = 0;
  a_redo_pos scan_range_stop_ = kNoRedoPos;
  ScanHandle scan_;
};

short LogTransfer::Open() {
  a_scan_log& sinfo = settings_.sinfo;
  sinfo.log_interface = &backend_;
  if (sinfo.scan_range) {
    DBSetScanRange(sinfo.msgrtn, settings_.scan_range, scan_range_start_, scan_range_stop_);
  }
  // Preset so that the loop runs at least once. It tries again for as long as the log is reported
  // as truncated.
  short rc = kScanLogTruncated;
  while (rc == kScanLogTruncated) scan_ = DBScanLogInit(sinfo, rc);
  // Without a scan the result must not look like success, so every code but kScanNoMemory becomes
  // kScanFailed.
  return scan_ || rc == kScanNoMemory ? rc : kScanFailed;
}

// Sets the scan up for this one call, then either moves to the destination or delivers from the
// log. An id that cannot be read ends the call before a setting is touched.
short LogTransfer::ProcessLog(const char* qid, bool do_move) {
  const std::optional<Destination> destination = FindDestination(qid);
  if (!destination) return kScanCorrupt;
  ScanSettings& scan = DBScanLogSettings(*scan_);
  const bool zero_is_soal = scan.zero_is_soal;
  scan.process_qid_pos_required = destination->inside_value();
  // A move whose stored commands will be thrown away has no use for long values, so they are left
  // out there.
  scan.process_blobs = settings_.sends_long_values && (!do_move || KeepsWhatItStores(*destination));
  if (do_move && qid == nullptr && !settings_.sinfo.scan_range) {
    scan.zero_is_soal = false;
    scan.replay_msg = true;
  }
  const short rc = do_move ? Move(*destination) : Deliver(destination->position);
  // The change above is meant for a single move to the end of the log, so later calls get the
  // earlier value back.
  scan.zero_is_soal = zero_is_soal;
  scan.process_qid_pos_required = false;
  return rc;
}

// A blank id and one with position 0 confirm nothing, and succeed without a change to the scan.
// Otherwise the sent position is set only after the truncation point was accepted.
bool LogTransfer::SetTrunc(std::string_view qid) {
  if (IsBlankQueueId(qid)) return true;
  const std::optional<a_qid> confirmed = ltm_extract_qid(qid, errorrtn());
  if (!confirmed) return false;
  if (confirmed->op_pos == 0) return true;
  return DBScanLogSetTrunc(*scan_, TruncationKind::kLogTransfer, confirmed->op_pos) == 0 &&
         DBScanLogSetSentPos(*scan_, confirmed->op_pos) == 0;
}

std::optional<LogTransfer::Destination> LogTransfer::FindDestination(const char* qid) const {
  // The cases are tried in order, so a scan range overrides whatever id the caller gives.
  if (settings_.sinfo.scan_range) return {{scan_range_start_, msg::kTransferFromRange}};
  if (qid == nullptr) return {{kNoRedoPos, msg::kTransferFromEnd}};
  if (IsBlankQueueId(qid)) return {{DBScanLogGetSentPos(*scan_), msg::kTransferFromSent}};
  const std::optional<a_qid> given = ltm_extract_qid(qid, errorrtn());
  if (!given) return std::nullopt;
  // An id of the older form supplies just its position. With no confirmed command, a move cannot
  // resume behind it.
  return {{given->op_pos, msg::kTransferFromQueueId, given->older_form ? std::nullopt : given}};
}

// Otherwise the server has everything of the operation, or wants the whole transaction again.
bool LogTransfer::ResumesBehind(const Destination& destination) const {
  return destination.confirmed && !settings_.whole_tran;
}

// Whether what a move to the destination stores may be delivered, and so must be built as a
// delivery builds it: a whole transaction, or the commands behind the one that the id names.
bool LogTransfer::KeepsWhatItStores(const Destination& destination) const {
  return settings_.whole_tran || destination.confirmed.has_value();
}

// The server already has the start of the transaction that the destination lies in.
short LogTransfer::Move(Destination destination) {
  short rc = DBScanLogSetStart(*scan_, destination.position);
  if (rc != kScanOk) return rc;
  const bool resumes = ResumesBehind(destination);
  // Must come before the poll, because the back-end drops the confirmed commands while the poll
  // writes them.
  if (resumes) backend_.ResumeBehind(*destination.confirmed);
  rc = DBScanLogPoll(*scan_, destination.msgid, destination.position, destination.position);
  // EndResuming runs whatever the poll returned, so the request cannot linger into a later move.
  // If the command was met, the store holds just what lies behind it and is kept.
  if (resumes && backend_.EndResuming()) return rc;
  VStore* store = DBScanLogActiveStore(*scan_);
  // With whole_tran the stored start of the transaction stays, to be delivered again from its
  // beginning.
  if (store != nullptr && !settings_.whole_tran) store->reset();
  return rc;
}

short LogTransfer::Deliver(a_redo_pos position) {
  settings_.progress(UPDATE_GUI_SET_MESSAGE, 0, 0,
                     OSLangString.Format(msg::kProcessingLog).c_str());
  // Without a range, the position found for the id is passed as the last argument. With one, both
  // of its ends are, and `position` is not used.
  if (!settings_.sinfo.scan_range) return DBScanLogPoll(*scan_, 0, 0, position);
  return DBScanLogPoll(*scan_, 0, scan_range_start_, scan_range_stop_);
}

}  // namespace
}  // namespace admintool::ltl

using admintool::RunGuarded;
using admintool::ltl::LogTransfer;

namespace {

LogTransfer& TransferOf(a_ltm_info* handle) { return *reinterpret_cast<LogTransfer*>(handle); }

}  // namespace

// The handle is cleared first, so that it is null after a failure. The transfer is released to the
// caller only when Open succeeds, and is otherwise destroyed here.
short DBTLTMInit(a_ltm_info** ltm_info_ptr, const a_dbtltm_info* dbtltm_info) {
  if (ltm_info_ptr != nullptr) *ltm_info_ptr = nullptr;
  if (ltm_info_ptr == nullptr || dbtltm_info == nullptr) return ADMINTOOL_FAILED;
  return static_cast<short>(RunGuarded(dbtltm_info->error_rtn, [&] {
    auto transfer = std::make_unique<LogTransfer>(*dbtltm_info);
    const short rc = transfer->Open();
    if (rc == ADMINTOOL_OK) *ltm_info_ptr = reinterpret_cast<a_ltm_info*>(transfer.release());
    return rc;
  }));
}

short DBTLTMProcessLog(a_ltm_info* ltm_info, const char* qid, a_bool do_move) {
  if (ltm_info == nullptr) return ADMINTOOL_FAILED;
  LogTransfer& transfer = TransferOf(ltm_info);
  return static_cast<short>(
      RunGuarded(transfer.errorrtn(), [&] { return transfer.ProcessLog(qid, do_move != 0); }));
}

// The result is a truth value, 1 for success, unlike the status codes of DBTLTMInit and
// DBTLTMProcessLog.
a_bool DBTLTMSetTrunc(a_ltm_info* ltm_info, const char* qid) {
  if (ltm_info == nullptr) return 0;
  LogTransfer& transfer = TransferOf(ltm_info);
  const int rc = RunGuarded(transfer.errorrtn(), [&] {
    return transfer.SetTrunc(admintool::TextOrEmpty(qid)) ? ADMINTOOL_OK : ADMINTOOL_FAILED;
  });
  return rc == ADMINTOOL_OK;
}

void DBTLTMFini(a_ltm_info* ltm_info) {
  if (ltm_info == nullptr) return;
  // Takes ownership back from the caller. The transfer is deleted on return, after Close has run,
  // and the handle must not be used again.
  const std::unique_ptr<LogTransfer> transfer(&TransferOf(ltm_info));
  RunGuarded(transfer->errorrtn(), [&] { return transfer->Close(); });
}
