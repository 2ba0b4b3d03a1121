// conversation PORT compress|plain sync|ping|check USER PASSWORD REMOTE_ID [OPTION...]
//
// Runs the client's conversation with a synchronization server on the loopback port, for one
// table "parent" (code varchar(20) key, note varchar(100)) in the publication "pub_all" (sync id
// 1), with the engine's side played by a recording owner. The upload's rows come from the input,
// one a line: "OPCODE CODE NOTE" (words as in sync/rows/row_text.h). It prints one line for each
// message, status, hook call, record and downloaded row, and last "result N":
//   E|W|M|L ID TEXT    a message of the hub with its number
//   status N VALUE     the status callback
//   hook NAME k=v;...  a hook call with its entries
//   record WHAT ...    progress, sent offsets and generation numbers as the owner is told them
//   row OPCODE WORD... a downloaded row
// Options:
//   --progress N      the subscription's progress (without it, a first synchronization)
//   --check N         a check subscription "pub_check" (sync id 2) with that progress
//   --offset N        the upload's highest log offset
//   --bits N          protocol bits already stored for the user (0: the client probes)
//   --add-bits        the client can also use protocol bit 0x2; --need-bits: and requires it
//   --timeout N       the time-out the connection asks for
//   --digest          SCHEMA_DIGEST in place of TABLES
//   --upload-only, --download-only, --ack (acknowledge the download), --persist
//   --retry-ahead, --retry-behind
//   --stop-after N    the host asks to stop at the Nth check
//   --no-rows         writing the rows fails, as a broken upload would
//   --then-sync       after a check, synchronize on the same connection
//   --twice           synchronize twice, the second time on the same connection (--persist);
//                     after "check --then-sync", one more synchronization on that connection
//   --cut             when the download is cut, go on with it on a new connection
//   --new-password P  change the password to P
//   --segments N      upload in N segments on one connection, the rows shared out in turn
//   --apply-file      apply a download file (which the owner pretends to do) in place of talking
//   --fail-apply LOG  applying the download fails with SQL code -196; LOG is the message log
// Exit status 0 after "result", 2 for bad arguments.
#include <admintool/library.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sync/local/definitions/sync_info.h"
#include "sync/local/table_order.h"
#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/rows/row_text.h"

using namespace admintool;
using namespace admintool::sync;

namespace {

struct Options {
  std::string user, password, remote_id, address;
  std::optional<std::string> new_password;
  std::string error_log;
  std::optional<uint64_t> progress, check;
  uint64_t offset = 0, bits = 0;
  uint16_t timeout = 0;
  bool compress = true, digest = false, upload_only = false, download_only = false, ack = false;
  bool persist = false, retry_ahead = false, retry_behind = false, no_rows = false;
  bool add_bits = false, need_bits = false, then_sync = false, twice = false, cut = false;
  bool apply_file = false;
  int stop_after = 0;
  int segments = 1;
};

class Printer final : public ListenerItem {
 public:
  Printer() {
    callHandleError = callHandleWarning = callHandleMsg = callHandleLog = true;
    SyncOutput::AddListener(this);
  }
  ~Printer() override { SyncOutput::RemoveListener(this); }
  void HandleError(const char* text, uint32_t id, uint32_t) override { Line("E", text, id); }
  void HandleWarning(const char* text, uint32_t id, uint32_t) override { Line("W", text, id); }
  void HandleMsg(const char* text, uint32_t id, uint32_t) override { Line("M", text, id); }
  void HandleLog(const char* text, uint32_t id, uint32_t) override { Line("L", text, id); }

 private:
  static void Line(const char* kind, const char* text, uint32_t id) {
    std::cout << kind << " " << id << " " << text << '\n';
  }
};

const std::vector<row_text::Column> kRowColumns = {{DOMAIN_VARCHAR, false}, {DOMAIN_VARCHAR, true}};
const std::vector<row_text::Column> kKeyColumns = {{DOMAIN_VARCHAR, false}};

class Owner final : public ConversationOwner {
 public:
  explicit Owner(const Options& options) : options_(options), sorter_(1, 2) {
    names_[0] = "code";
    names_[1] = "note";
    const uint32_t widths[] = {20, 100};
    for (size_t i = 0; i < 2; ++i) {
      columns_[i]._columnName = names_[i].c_str();
      columns_[i]._domainId = DOMAIN_VARCHAR;
      columns_[i]._width = widths[i];
      columns_[i]._nullable = i == 1;
      columns_[i]._primary = i == 0;
    }
    article_._tid = 702;
    std::strcpy(article_._tableName, "parent");
    article_._columnList = columns_;
    article_._columnListCnt = 2;
    int added = 0;
    sorter_.AddMembership(sorter_.AddTable(&article_, added)->_index, 0);
    subs_[0]._syncId = 1;
    subs_[0]._pubName = pub_all_;
    subs_[1]._syncId = 2;
    subs_[1]._pubName = pub_check_;
    subs_[0]._progress = options.progress.value_or(0);
    subs_[0]._normalized_logSent = subs_[0]._progress;
    subs_[1]._progress = options.check.value_or(0);
    subs_[1]._normalized_logSent = subs_[1]._progress;
    bits_ = options.bits;
    startup_.persist_connection = options.persist;
    startup_.protocol_add_cli_bit_to_cli_max = options.add_bits;
    startup_.protocol_add_cli_bit_to_cli_both = options.need_bits;
    connection_.initStreams(nullptr);
  }

  bool ReadRows() {
    for (std::string line; std::getline(std::cin, line);) {
      const auto words = row_text::Split(line, ' ');
      if (words.size() < 2 || (words[0] != "1" && words[0] != "2")) return false;
      const bool upsert = words[0] == "1";
      auto row =
          row_text::PackRow(upsert ? kRowColumns : kKeyColumns, {words.begin() + 1, words.end()});
      if (!row) return false;
      row->insert(row->begin(), upsert ? 1 : 2);
      rows_.push_back(std::move(*row));
    }
    return true;
  }

  // Which segment of an incremental upload goes next; the segments share the rows out in turn.
  void SetSegment(int segment) { segment_ = segment; }

  // ---- ProtocolOwner and ConnectionOwner ----
  const VerbosityInfo& GetVerbosity() const override { return verbosity_; }
  void LogIOError() override { ReportStreamError(false); }
  void SetOutputFailed() override { std::cout << "output failed\n"; }
  uint16_t GetLivenessTimeout() override { return connection_.GetLivenessTimeout(); }
  bool ContinueRunning() override { return true; }
  std::optional<std::string> GetCertificate(std::string_view) override { return std::nullopt; }
  std::string GetRemoteId() override { return options_.remote_id; }
  bool HidePasswords() const override { return true; }
  void ReportStreamError(bool) override {
    SyncError::GetSyncError()->CommErrorMsg(&connection_.GetStreamError());
    connection_.GetStreamError().Clear();
  }
  void ReportStatus(int status) override { std::cout << "status " << status << '\n'; }
  void ResetUploadByteCount() override {}
  bool HookExists(const char* name) override { return std::strstr(name, "upload_") != nullptr; }
  HookRun CallHook(const char* name, std::vector<HookEntry>& entries) override {
    std::cout << "hook " << name;
    for (const HookEntry& entry : entries)
      std::cout << " " << entry.name << "=" << entry.value << ";";
    std::cout << '\n';
    return HookRun::kRan;
  }

  // ---- ConversationOwner ----
  bool StopRequested() override {
    return options_.stop_after != 0 && ++checks_ >= options_.stop_after;
  }
  void ReportStatusValue(int status, uint32_t value) override {
    std::cout << "status " << status << " " << value << '\n';
  }
  void ShowWaitingForDownload() override {}
  void SetDialogMessage(uint32_t strid) override { std::cout << "dialog " << strid << '\n'; }
  const DbsyncStartupCmd& StartupCmd() const override { return startup_; }
  ServerConnection& Connection() override { return connection_; }
  bool Connect() override {
    if (connection_.IsConnected() && !connection_.FirstUploadSegment()) return true;
    return connection_.tvConnect({.type = "tcpip",
                                  .address = options_.address.c_str(),
                                  .retry_remote_ahead = options_.retry_ahead,
                                  .retry_remote_behind = options_.retry_behind,
                                  .no_stream_compress = !options_.compress});
  }
  uint64_t GetProtocolBits(const char*) override { return bits_; }
  void SetProtocolBits(const char*, uint64_t bits) override {
    std::cout << "record bits " << bits << '\n';
    bits_ = bits;
  }
  std::string Charset() override { return "UTF-8"; }
  std::string ScriptVersion() override { return "v1"; }
  bool ScriptVerSetByUser() override { return true; }
  void SetScriptVerFromDB() override {}
  void DropScriptVersion() override {}
  std::vector<std::string> AuthParms() override { return {}; }
  uint16_t TimestampPrecision() override { return 6; }
  ErrorLogSource ErrorLog() override {
    if (options_.error_log.empty()) return {};
    return {.path = options_.error_log.c_str(), .send_limit = 1000, .charset_id = 106};
  }
  ConversationUpload CurrentUpload() override {
    ConversationUpload upload;
    upload.user = options_.user.c_str();
    upload.subscriptions = std::span(sub_ptrs_, 1);
    upload.check = std::span(sub_ptrs_ + 1, options_.check ? 1 : 0);
    upload.has_log_scan_pub = true;
    upload.progress.first_synchronization = !options_.progress;
    return upload;
  }
  TableSortBase* BuildTableSorter() override { return &sorter_; }
  bool WriteUploadRows(ProtocolSender& sender, bool, UploadCounts* counts) override {
    if (options_.no_rows) return false;
    std::vector<uint8_t> data;
    for (size_t i = segment_; i < rows_.size(); i += options_.segments) {
      data.insert(data.end(), rows_[i].begin(), rows_[i].end());
      ++counts->inserts;
    }
    data.push_back(0);
    return sender.startRPTableData() && sender.writeRPTableData(data) &&
           sender.doneRPTableData(nullptr);
  }
  bool RunScriptedUploadForDownload() override { return true; }
  uint64_t MaxLogOffset() override { return options_.offset; }
  bool IncrementalUploading() override { return segment_ + 1 < options_.segments; }
  void RecordUploadBegan() override {}
  bool RecordLogSent(SyssyncRow* sub, uint64_t offset) override {
    std::cout << "record log-sent " << sub->_syncId << " " << offset << '\n';
    sub->_normalized_logSent = offset;
    return true;
  }
  bool RecordProgress(SyssyncRow* sub, uint64_t offset) override {
    std::cout << "record progress " << sub->_syncId << " " << offset << '\n';
    sub->_progress = offset;
    return true;
  }
  int UpdateProgress() override {
    std::cout << "record upload-progress " << options_.offset << '\n';
    return 0;
  }
  int UpdateLogSent(bool old) override {
    std::cout << "record upload-log-sent " << (old ? "old" : "new") << '\n';
    return 0;
  }
  bool StoreGenNumAndLUT(bool, bool) override {
    std::cout << "record generations";
    for (const int32_t generation : result_.generations) std::cout << " " << generation;
    std::cout << '\n';
    return true;
  }
  void SetUploadResult(const UploadResult& result) override { result_ = result; }
  void SetDownloadFileInfo(const DownloadFileInfo&) override {}
  void SetNextLastDownloadTime(const a_timestamp&) override {}
  void RequireLogRescan() override {
    std::cout << "record rescan\n";
    rescan_ = true;
  }
  bool LogRescanRequired() override { return rescan_; }
  bool DownloadOnly() override { return options_.download_only; }
  bool UploadOnly() override { return options_.upload_only; }
  bool CreatingDownloadFile() override { return false; }
  bool ApplyingDownloadFile() override { return options_.apply_file; }
  bool ContinuingDownload() override { return continuing_; }
  bool DownloadLeftToContinue() override { return false; }
  bool SendDownloadAck() override { return options_.ack; }
  int32_t DownloadSqlCode() override { return options_.error_log.empty() ? 0 : -196; }
  int ApplyDownload(TVResponseReader& reader, const DownloadHeader* header,
                    DownloadReadAhead& read_ahead) override {
    std::cout << "download " << (header != nullptr ? header->row_count : 0) << '\n';
    uint8_t piece[4096];
    for (;;) {
      bool error = false;
      const size_t count = reader.ReadData(piece, sizeof piece, &error);
      body_.insert(body_.end(), piece, piece + count);
      if (error) {
        pending_ = conversation->PendingResponses(reader);
        reconnect_id_ = conversation->ReconnectId();
        std::cout << "cut at chunk " << pending_[0]._nextChunkNeeded << " byte "
                  << pending_[0]._bytesReceived << " holding " << body_.size() << '\n';
        return 1;
      }
      if (count < sizeof piece) break;
    }
    if (!read_ahead.AcceptFlushAfterDownload()) return 1;
    if (!options_.error_log.empty()) return 1;
    ByteReader in(body_);
    const rp_length bit_bytes = row_text::BitBytes(kRowColumns);
    for (;;) {
      const auto opcode = in.Read<uint8_t>();
      if (!in.ok()) return 1;
      if (opcode == 0) break;
      if (opcode != 1 && opcode != 2) return 1;
      auto row = row_text::UnpackRow(opcode == 1 ? kRowColumns : kKeyColumns,
                                     ByteView(body_).subspan(in.position()), 0, bit_bytes);
      if (!row) return 1;
      in.Skip(row->used);
      std::cout << "row " << int{opcode};
      for (const std::string& word : row->words) std::cout << " " << word;
      std::cout << '\n';
    }
    return in.at_end() ? 253 : 1;
  }
  // After a cut download: the next pass continues it.
  bool Cut() const { return !pending_.empty(); }
  void ContinueNext() { continuing_ = true; }
  int ApplyFileBasedDownload() override {
    std::cout << "apply file\n";
    return 0;
  }
  bool PushDownloadFiltering() override { return true; }
  void PopDownloadFiltering() override {}
  bool PrepareContinueDownload(std::vector<uint8_t>* reconnect_id,
                               ResponseQueue& pending) override {
    *reconnect_id = reconnect_id_;
    for (const ResponseQueueItem& item : pending_) {
      if (pending.AddResponse(item) == nullptr) return false;
    }
    return !pending_.empty();
  }
  void DropRestartableDownload() override { std::cout << "restart state removed\n"; }

  SyncConversation* conversation = nullptr;

 private:
  const Options& options_;
  VerbosityInfo verbosity_;
  DbsyncStartupCmd startup_;
  ServerConnection connection_{*this};
  std::string names_[2];
  Column columns_[2];
  Article article_;
  TableSorter sorter_;
  char pub_all_[8] = "pub_all", pub_check_[10] = "pub_check";
  SyssyncRow subs_[2];
  SyssyncRow* sub_ptrs_[2] = {&subs_[0], &subs_[1]};
  std::vector<std::vector<uint8_t>> rows_;  // each with its operation byte
  std::vector<uint8_t> body_, reconnect_id_;
  int segment_ = 0;
  std::vector<ResponseQueueItem> pending_;
  bool continuing_ = false;
  UploadResult result_;
  uint64_t bits_ = 0;
  int checks_ = 0;
  bool rescan_ = false;
};

struct Flag {
  std::string_view name;
  bool Options::*member;
};
constexpr Flag kFlags[] = {
    {"--digest", &Options::digest},
    {"--upload-only", &Options::upload_only},
    {"--download-only", &Options::download_only},
    {"--ack", &Options::ack},
    {"--persist", &Options::persist},
    {"--retry-ahead", &Options::retry_ahead},
    {"--retry-behind", &Options::retry_behind},
    {"--no-rows", &Options::no_rows},
    {"--add-bits", &Options::add_bits},
    {"--need-bits", &Options::need_bits},
    {"--then-sync", &Options::then_sync},
    {"--twice", &Options::twice},
    {"--cut", &Options::cut},
    {"--apply-file", &Options::apply_file},
};

bool Parse(const std::vector<std::string_view>& args, Options& options) {
  for (size_t i = 6; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                   [&](const Flag& f) { return f.name == arg; });
    if (flag != std::end(kFlags)) {
      options.*flag->member = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    if (arg == "--new-password") {
      options.new_password = std::string(args[++i]);
      continue;
    }
    if (arg == "--fail-apply") {
      options.error_log = std::string(args[++i]);
      continue;
    }
    const uint64_t value = std::stoull(std::string(args[++i]));
    if (arg == "--progress") {
      options.progress = value;
    } else if (arg == "--check") {
      options.check = value;
    } else if (arg == "--offset") {
      options.offset = value;
    } else if (arg == "--bits") {
      options.bits = value;
    } else if (arg == "--timeout") {
      options.timeout = static_cast<uint16_t>(value);
    } else if (arg == "--segments") {
      options.segments = std::max(1, static_cast<int>(value));
    } else if (arg == "--stop-after") {
      options.stop_after = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

int Run(const std::vector<std::string_view>& args, const Options& options) {
  Owner owner(options);
  if (!owner.ReadRows()) return 2;
  SyncConversation conversation(owner);
  owner.conversation = &conversation;
  conversation.setProtocolBits();
  DbsyncSyncCmd cmd;
  cmd.tvpassword = options.password.c_str();
  cmd.changing_pwd = options.new_password.has_value();
  if (options.new_password) cmd.new_tvpassword = options.new_password->c_str();
  cmd.no_schema_cache = !options.digest;
  cmd.upload_only = options.upload_only;
  cmd.download_only = options.download_only;
  uint16_t result = 0;
  if (args[2] == "ping") {
    result = conversation.syncPing(&cmd);
  } else if (args[2] == "check") {
    result = conversation.verifyProgress(&cmd) ? 0 : 1;
    std::cout << "check " << result << '\n';
    if (options.then_sync) result = conversation.runConversation(&cmd, true);
    if (options.twice) {  // the next synchronization, on the kept connection
      std::cout << "result " << result << '\n';
      conversation.BeginPass(false);
      owner.Connection().SetFirstUploadSegment(true);
      result = conversation.runConversation(&cmd, true);
    }
  } else {
    for (int segment = 0; segment + 1 < options.segments; ++segment) {
      owner.SetSegment(segment);
      result = conversation.runConversation(&cmd, true);
      std::cout << "segment " << segment << " " << result << '\n';
      owner.Connection().SetFirstUploadSegment(false);
    }
    owner.SetSegment(options.segments - 1);
    result = conversation.runConversation(&cmd, true);
    if (options.cut && owner.Cut()) {
      std::cout << "result " << result << '\n';
      owner.Connection().tvDisconnect();  // as the engine does after a failed pass
      owner.ContinueNext();
      owner.Connection().SetFirstUploadSegment(true);
      result = conversation.runConversation(&cmd, true);
    }
    if (options.twice) {
      std::cout << "result " << result << '\n';
      owner.Connection().SetFirstUploadSegment(true);
      result = conversation.runConversation(&cmd, true);
    }
  }
  owner.Connection().tvDisconnect();
  std::cout << "result " << result << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Options options;
  if (args.size() < 6 || (args[1] != "compress" && args[1] != "plain") || !Parse(args, options)) {
    std::cerr << "usage: conversation PORT compress|plain sync|ping|check USER PASSWORD ID ...\n";
    return 2;
  }
  options.compress = args[1] == "compress";
  options.user = args[3];
  options.password = args[4];
  options.remote_id = args[5];
  options.address = "host=127.0.0.1;port=" + std::string(args[0]);
  if (options.timeout != 0) options.address += ";timeout=" + std::to_string(options.timeout);
  const a_dezudid_info info{[](const char* text) -> short { return std::fputs(text, stderr) < 0; }};
  if (DEZudidInit(&info) != ADMINTOOL_OK) return 1;
  SyncOutput::AllocOutputObj(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false);
  int status = 0;
  {
    const Printer printer;
    status = Run(args, options);
  }
  SyncOutput::FreeOutputObj();
  DEZudidFini(nullptr);
  return status;
}
