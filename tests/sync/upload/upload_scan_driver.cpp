// Scans a log file with the synchronization back-end, has the upload builder route what it replays
// into one upload's merge store, and writes the upload's rows as the table-data command. The
// command's chunks go to a file. test_upload_scan.py and the benchmark are the other end.
//
// The one argument is a file of settings, one to a line:
//   log <path>                  the log file
//   table <id> <domain>:<nullable>:<key> ...   a synchronized table and its synchronized columns
//   upload <publication> ...    the publications being uploaded
//   skip <publication> ...      publications whose operations are not uploaded at all
//   strict | accept_script_change | quiet
//   limit <bytes>  threshold <bytes>  cache <bytes>  estimate <rows>  polls <count>
//   progress <position>         transactions that commit up to here were uploaded before
//   command <path>              the file that receives the table-data command's chunks
//   stage                       the builder opens, polls and stops the scan as one log-scan
//                               stage of a synchronization (polls then does not count)
//   partial                     with stage: a script-version change makes the upload partial;
//                               its rows are printed and committed, and a second stage goes on
//   stop <position>             where the stage's poll stops (else at the end of the log)
//   shutdown                    the caller asks to shut down from the start
// It prints what the scan replays ("entry <type> <id> <commit position> <hex>"), how each step
// ended, the merge store's entries ("merged <table> <hex> <blob hex>..."), the table order of the
// command ("table_order <id>..."), how writing it ended ("table_data <result> <counts>") and the
// temporary pages still held once everything is gone ("held pages <count>").
#include <admintool/library.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "locale/messages/output.h"
#include "log/scanner/scanner.h"
#include "storage/temp/caches/fixed_cache.h"
#include "storage/temp/stores/store_admin.h"
#include "sync/client/schedule/schedule.h"
#include "sync/local/table_order.h"
#include "sync/protocol/wire/command.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_output.h"
#include "sync/upload/builder/upload_builder.h"
#include "sync/upload/entries/blob_store.h"
#include "sync/upload/entries/upload_entry.h"
#include "sync/upload/log_scan/log_sync.h"
#include "sync/upload/log_scan/sync_info_definitions.h"
#include "sync/upload/merge/update_merger.h"

namespace admintool::sync {
namespace {

// Silences the redefine, entry and merged lines. The counters and the lines that tell how each
// step ended are still printed, and every piece is still gathered or passed on as before.
bool quiet = false;

// Two lower-case digits for each byte, the high half first: the bytes 0x0a 0xf3 give "0af3".
std::string Hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  // The output is split at spaces, so an empty value needs a word of its own; without the dash the
  // values after it on a merged line would seem to move up by one.
  return text.empty() ? "-" : text;
}

// The kind is a template argument because the callbacks are plain function pointers with no room
// for context: each letter gives a function of its own. The number comes from GetLastMessageId, so
// this has to run while the message it was called for is still the last one.
template <char kind>
short PrintMessage(const char* text) {
  std::cout << kind << ' ' << GetLastMessageId() << ' ' << text << '\n';
  return 0;
}

// The article points into columns, so columns must not grow or be replaced once Read has set that
// pointer. The entries live in a std::map, whose nodes stay where they are, so the address of an
// article holds while more tables are read.
struct TableInfo {
  Article article;
  std::vector<Column> columns;
  MergeKeyShape shape;
};

// Takes the bytes that the command writes.
class FileStream final : public ClientSyncStream {
 public:
  explicit FileStream(const std::string& path) : file_(path, std::ios::binary) {}
  bool Destroy() override { return true; }
  bool Init(OptionList&) override { return true; }
  bool Fini() override { return true; }
  bool OpenConnection() override { return true; }
  bool CloseConnection() override { return true; }
  // All or nothing: the result is the full size or 0. A stream that has failed stays failed, so
  // after one bad write, or if the file could not be opened, every later call gives 0 too.
  size_t Write(ByteView bytes) override {
    file_.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    return file_ ? bytes.size() : 0;
  }
  size_t WriteImmediate(ByteView bytes) override { return Write(bytes); }
  size_t Read(MutableByteView) override { return 0; }
  size_t ReadImmediate(MutableByteView) override { return 0; }
  bool Flush(bool) override { return static_cast<bool>(file_.flush()); }
  bool SetOption(css_internal_stream_id, CSSOption, void*, size_t) override { return false; }
  uint64_t GetProperty(css_internal_stream_id, CSSProperty) override { return 0; }
  bool DoLiveness() override { return false; }

 private:
  std::ofstream file_;
};

// The names of the one upload.
class OneUpload final : public ScheduledUpload {
 public:
  uint32_t GetSubscriptionCnt() const override { return 0; }
  bool GetFirstSubscription(SyssyncRow**) override { return false; }
  bool GetNextSubscription(SyssyncRow**) override { return false; }
  // The same name as in the subscription rows that GetSubscription makes.
  const char* GetTVUser() const override { return "remote"; }
  const char* GetPubNames() const override { return nullptr; }
  const char* GetSubNames() const override { return nullptr; }
  void* GetUserData() const override { return nullptr; }
  void SetUserData(void*) override {}
  uint32_t GetEstRowCnt() const override { return estimate; }
  // Filled in by Read and then used twice: through GetEstRowCnt and as the size estimate of the
  // merge stores in MakeUpload.
  uint32_t estimate = 0;
};

// One object plays the definitions, the engine around the builder and the owner of the protocol,
// so that the builder's questions are answered from the settings alone. The constructor reads the
// settings and Run is then called once; it creates the blobs, the upload and the back-end in that
// order and takes them down again before it returns.
class Driver final : public ScanDefinitions, public UploadBuildOwner, public ProtocolOwner {
 public:
  explicit Driver(const char* settings) { Read(settings); }

  int Run();

  // The definitions.
  Article* GetArticle(a_table_id table) override {
    // A table without a line in the settings gives null, which marks it as not synchronized.
    const auto found = tables_.find(table);
    return found == tables_.end() ? nullptr : &found->second.article;
  }
  rp_length BitAreaBytes(const Article& article) override { return article._byteCnt; }
  a_defined_domain MapLogDomainId(const a_log_column& column) override {
    return column.domain.domain_id;
  }
  void RedefineTable(a_log_table& table) override {
    if (!quiet) std::cout << "redefine " << table.tid << '\n';
  }
  // A redefinition in the log is reported but treated as no change, so the columns from the
  // settings hold for the whole scan.
  bool RedefinitionChanges(const a_log_table& /*table*/) override { return false; }

  // The engine, as the builder sees it.
  ScanDefinitions& ScanDefs() override { return *this; }
  // Valid only between the emplace and the reset in Run, as the optional is empty outside of them.
  SyncBlobMgr& BlobMgr() override { return *blobs_; }
  const UploadBuildSettings& BuildSettings() override { return settings_; }
  const VerbosityInfo& Verbosity() override { return verbosity_; }
  // Uploaded publications have the progress; skipped ones are download-only; the others have
  // sent nothing.
  SyssyncRow* GetSubscription(uint32_t pub_id, const char*) override {
    // The row is made at the first request and the same one is returned from then on. Rows sit in
    // a std::map, so the pointers kept by the publications stay good while rows for other ids are
    // added. The name passed in plays no part in the lookup.
    auto [row, added] = subscriptions_.try_emplace(pub_id);
    if (added) {
      static char user[] = "remote";
      row->second._pid = pub_id;
      row->second._siteName = user;
      row->second._syncType = skipped_.contains(pub_id) ? ST_DNLD_ONLY : ST_LOGSCAN;
      // With progress 1000 and only publication 5 being uploaded, row 5 starts at 1000, while a
      // row for publication 7 starts at 0.
      row->second._progress = uploaded_.contains(pub_id) ? progress_ : 0;
    }
    return &row->second;
  }
  // Null until MakeUpload has run, and null again once Run has cleared the uploads.
  UploadData* CurrentUpload() override { return uploads_.empty() ? nullptr : uploads_[0].get(); }
  const std::vector<std::unique_ptr<UploadData>>& Uploads() override { return uploads_; }
  const std::vector<std::unique_ptr<PubInfo>>& PubIndex() override { return pubs_; }
  bool ShutdownRequested() override { return shutdown_; }
  void ReportStatus(uint32_t status, uint32_t data) override {
    std::cout << "status " << status << ' ' << data << '\n';
  }
  void ShowScanProgressMessage() override {}
  void ScanProgress(a_gui_status, uint64_t, uint64_t) override {}
  bool CallHook(Hook hook, std::span<const HookParm> parms) override {
    // Only the log-scan end hook depends on the bits set through EnableHooks. The other hooks are
    // printed whenever they are called, and each call reports success.
    if (hook == Hook::kLogscanEnd && (hooks_ & hook_bit::kLogscanEnd) == 0) return true;
    std::cout << "hook " << SpecOf(hook).name;
    for (const HookParm& parm : parms) std::cout << " [" << parm.name << "=" << parm.value << ']';
    std::cout << '\n';
    return true;
  }
  void EnableHooks(uint32_t bits) override { hooks_ |= bits; }
  void DisableHooks(uint32_t bits) override { hooks_ &= ~bits; }
  const DbsyncStartupCmd& Startup() override { return startup_; }
  VAdmin& WorkerVAdmin() override { return admin_; }
  a_log_interface& LogBackEnd() override { return *back_end_; }
  SyncArticleSource* ArticleSource() override { return this; }
  // Says that the connection is not a temporary one, which fits the empty DropTemporaryConnection.
  bool ConnectLocal(bool& temporary) override {
    temporary = false;
    return true;
  }
  void DropTemporaryConnection() override {}
  std::string LocalConnectString() override { return {}; }
  a_redo_pos GetLogConfirmed() override { return kNoRedoPos; }
  uint32_t SubscriptionCount() override { return static_cast<uint32_t>(uploaded_.size()); }
  SyssyncRow* SubscriptionByIndex(uint32_t index) override {
    // The set is ordered, so the index follows ascending publication ids and not the order in the
    // settings: "upload 9 5" gives 5 at index 0 and 9 at index 1. The index must be below
    // SubscriptionCount, as advancing past the end is undefined.
    auto id = uploaded_.begin();
    std::advance(id, index);
    return GetSubscription(*id, nullptr);
  }
  bool NeedCheckLastStatus() override { return false; }
  bool VerifyProgress() override { return true; }
  const Script* GetScript(uint32_t, uint32_t, ScriptType) override { return nullptr; }
  bool CallUploadEndProgressHook(uint64_t&, bool) override { return false; }
  const char* ScriptVersion() override { return nullptr; }
  bool CreateHookDict() override { return false; }
  void DropHookDict() override {}
  bool SetHookDictEntry(const std::string&, const std::string&) override { return false; }
  bool SetHookDictProgress(uint64_t, const char*, const char*) override { return false; }
  bool OpenScriptResultSet(const Script&, const Article&, bool) override { return false; }
  const SQLDA* NextScriptRow(const Script&, bool&) override { return nullptr; }
  const SQLDA* GetScriptBlobData(uint32_t, uint32_t, short, void*, uint32_t, short*) override {
    return nullptr;
  }
  void CloseScriptResultSet() override {}
  bool LockTable(const char*, const char*, a_table_lock_mode, bool, bool) override { return true; }
  void DisconnectServer() override {}
  uint16_t ResetUploadInfo() override { return 0; }
  uint16_t RebuildUploads() override { return 0; }
  bool StopRecordingCommits() override { return true; }
  void DestroyTableSorter() override {}
  bool HookExists(const char*) override { return false; }
  bool BeginRecordingCommits(a_redo_pos&) override { return false; }
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                            const a_sv_table_list& tables,
                                            a_redo_pos offset) override {
    std::cout << "script_change " << changes.size() << ' ' << tables.size() << ' ' << offset
              << '\n';
    // Without accept_script_change the scan goes on past the change, and the partial setting has
    // no effect because this returns before it is looked at.
    if (!accept_script_change_) return ScriptVerChangeResult::kGoOn;
    // Run looks at this type after the first stage to decide whether to commit and start a second
    // one.
    if (partial_) uploads_[0]->upldType = UPT_PARTIAL;
    return ScriptVerChangeResult::kStopHere;
  }
  // Valid only once WriteTableData() has made the sorter; before that the pointer is null.
  TableSortBase& TableSorter() override { return *sorter_; }
  // Where the rows come back during dumpLogScannedOperations. The command is set only for the
  // length of that dump and the send after it, and bytes that arrive at another time are refused
  // with false.
  bool WriteTableData(ByteView bytes) override {
    return command_ != nullptr && command_->WriteRawData(bytes);
  }
  bool ScheduleListEmpty() override { return true; }
  bool ScheduleHovering() override { return false; }
  bool ScheduleDoneAfterThisSync() override { return true; }
  bool CallLogRescanHook(uint64_t, bool&) override { return false; }

  // The protocol's owner.
  const VerbosityInfo& GetVerbosity() const override { return verbosity_; }
  void LogIOError() override { std::cout << "io_error\n"; }
  void SetOutputFailed() override { builder_.SetOutputFailed(); }
  uint16_t GetLivenessTimeout() override { return 120; }

 private:
  void Read(const char* path);
  void MakeUpload();
  int Output(a_output_data& piece);
  void PrintMerged();
  size_t ReferencedBlobs();
  void WriteTableData();

  std::string log_, command_path_;
  std::map<uint32_t, TableInfo> tables_;
  std::set<uint32_t> uploaded_;
  std::set<uint32_t> skipped_;
  bool accept_script_change_ = false;
  bool stage_ = false;
  bool partial_ = false;
  bool shutdown_ = false;
  a_redo_pos stop_ = 0;
  uint32_t hooks_ = 0;
  DbsyncStartupCmd startup_;
  // Made in Run, since it is bound to the builder, and dropped there before the blobs.
  std::optional<LogSyncBackEnd> back_end_;
  uint32_t threshold_ = 5000;
  // 4 << 20 is 4194304 bytes; handed to admin_.init.
  uint32_t cache_ = 4 << 20;
  int polls_ = 1;
  a_redo_pos progress_ = 0;

  UploadBuildSettings settings_;
  VerbosityInfo verbosity_;
  // The bytes of the entry being put together by Output. They are a member because the pieces of
  // one entry arrive in separate calls.
  std::vector<uint8_t> entry_;
  uint64_t entries_ = 0;

  VAdmin admin_;
  std::optional<SyncBlobMgrLite> blobs_;
  OneUpload names_;
  std::map<uint32_t, SyssyncRow> subscriptions_;
  std::vector<std::unique_ptr<PubInfo>> pubs_;
  std::vector<std::unique_ptr<UploadData>> uploads_;
  std::unique_ptr<TableSortBase> sorter_;
  // Points to a local of WriteTableData() while the command is being written, and is null at all
  // other times.
  TVProtocolCommand* command_ = nullptr;
  // Declared last, so it is built after the members that the owner's methods hand out and
  // destroyed before them. It is built before the constructor's body reads the settings, so it
  // can't see their values that early.
  UploadBuilder builder_{*this};
};

// Lines may come in any order and names that are not known are skipped. A repeated single value
// replaces the earlier one, while upload and skip lines add to their sets.
void Driver::Read(const char* path) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name == "log") words >> log_;
    if (name == "command") words >> command_path_;
    if (name == "strict") settings_.strictly_ignore_trigger_ops = true;
    if (name == "accept_script_change") accept_script_change_ = true;
    if (name == "quiet") quiet = true;
    if (name == "stage") stage_ = true;
    if (name == "partial") partial_ = true;
    if (name == "shutdown") shutdown_ = true;
    if (name == "stop") words >> stop_;
    if (name == "limit") words >> settings_.tran_volume_limit;
    if (name == "threshold") words >> threshold_;
    if (name == "cache") words >> cache_;
    if (name == "estimate") words >> names_.estimate;
    if (name == "polls") words >> polls_;
    if (name == "progress") words >> progress_;
    // The name is tested before a word is taken, so on other lines the loop ends at once and
    // leaves the words alone; a table line still has its id to read further down. Ids that are
    // listed twice collapse in the set.
    for (uint32_t id = 0; (name == "upload" || name == "skip") && words >> id;) {
      (name == "upload" ? uploaded_ : skipped_).insert(id);
    }
    if (name == "table") {
      uint32_t id = 0;
      words >> id;
      TableInfo& info = tables_[id];
      uint32_t bits = 0;
      for (std::string text; words >> text;) {
        Column column;
        // A column such as "12:0:1" is domain 12, not nullable and part of the key. stoi stops at
        // the first colon, and the flags are found from the end, which allows a domain of any
        // number of digits but needs each flag to be a single one.
        column._domainId = static_cast<uint16_t>(std::stoi(text));
        column._nullable = text[text.size() - 3] == '1';
        column._primary = text.back() == '1';
        bits += RPBitsForDomain(static_cast<a_defined_domain>(column._domainId), column._nullable);
        info.columns.push_back(column);
      }
      info.article._tid = id;
      // Taken only after the last push_back, because growing the vector may move its columns.
      info.article._columnList = info.columns.data();
      info.article._columnListCnt = static_cast<uint32_t>(info.columns.size());
      // Rounded up to whole bytes: 8 bits need one byte and 9 bits need two.
      info.article._byteCnt = static_cast<uint16_t>((bits + 7) / 8);
      info.shape = MergeKeyShapeOf(info.article);
    }
  }
  // Done after the whole file, since a skip line may stand anywhere in it.
  settings_.non_upload_pubs = !skipped_.empty();
}

// One upload of a remote user that carries every publication being uploaded, as a scan that has
// just been opened at the progress finds it.
void Driver::MakeUpload() {
  // Run must have set up admin_ and blobs_ before this, as the stores are built on both.
  auto upload = std::make_unique<UploadData>(static_cast<uint32_t>(tables_.size()), names_);
  upload->hasLogScanPub = true;
  // Bit 0 matches the vector of one upload that is allocated at the end of this method.
  upload->bit_index = 0;
  upload->scan_store = std::make_unique<UploadStores>(admin_, *blobs_, names_.estimate);
  upload->max_log_offset = progress_;
  upload->last_op_offset = 0;
  for (const uint32_t id : uploaded_) {
    auto pub = std::make_unique<PubInfo>();
    pub->pub_id = id;
    // The very row that later calls of GetSubscription return, so the publication and the builder
    // look at the same progress.
    pub->subscription = GetSubscription(id, "remote");
    pub->upload_data.push_back(upload.get());
    // No requested end and no log sent: the upload is open-ended and has nothing outstanding from
    // an earlier run.
    upload->AddPubInfo({.pub = pub.get(),
                        .subscription = pub->subscription,
                        .requested_start_offset = progress_,
                        .requested_end_offset = kNoRedoPos,
                        .log_sent = kNoRedoPos});
    // Moving the owner does not move the object, so the raw pointer given to AddPubInfo stays
    // valid. The same holds for the upload, whose address the publications already keep when it is
    // moved into uploads_.
    pubs_.push_back(std::move(pub));
  }
  uploads_.push_back(std::move(upload));
  builder_.allocOpAppliedVector(1);
}

// The exit status tells only whether the setup worked. A scan that ends badly still gives success
// here, and its code has to be read from the printed lines.
int Driver::Run() {
  admin_.init({._error_rtn = PrintMessage<'E'>}, {.exclude_trigger = true}, cache_);
  // Comes before MakeUpload, which dereferences it to build the stores.
  blobs_.emplace(admin_.fileManager(), false);
  MakeUpload();

  back_end_.emplace(builder_);
  a_scan_log sinfo;
  builder_.initScanLogInfo(sinfo);
  sinfo.read_mode = OFFLINE_MODE;
  sinfo.logname = log_;
  // Each replayed piece passes through Output, which prints it and then hands it to the builder.
  sinfo.output_func = [this](a_output_data& piece) { return Output(piece); };
  sinfo.errorrtn = PrintMessage<'E'>;
  sinfo.msgrtn = PrintMessage<'M'>;
  sinfo.warningrtn = PrintMessage<'W'>;
  sinfo.logrtn = nullptr;
  sinfo.update_gui = nullptr;
  sinfo.blob_threshold_len = threshold_;

  const auto started = std::chrono::steady_clock::now();
  UploadData& upload = *uploads_[0];
  // The log is a file: no table is locked and no commit is recorded.
  if (stage_ && !builder_.lockTables(TL_SHARE, false)) return EXIT_FAILURE;
  if (stage_) {
    int code = builder_.syncUpload(progress_, stop_, false, true, false);
    std::cout << "stage " << code << " max_offset " << upload.max_log_offset << '\n';
    // Needs both: the first stage ended with 0, and ScriptVersionChange made the upload partial
    // during it. Otherwise there is one stage only.
    if (partial_ && code == 0 && upload.upldType == UPT_PARTIAL) {
      // Printed before the commit, while the stores still hold the rows of the partial upload.
      PrintMerged();
      builder_.partialUploadCommitted();
      std::cout << "committed type " << upload.upldType << '\n';
      code = builder_.syncUpload(0, 0, false, false, false);
      std::cout << "stage " << code << " max_offset " << upload.max_log_offset << '\n';
    }
    // Told about the last stage that ran: after a partial upload that is the second one, whose
    // result has replaced the first.
    const short finished = builder_.syncScanLogFini(code == 0, 0);
    std::cout << "fini " << finished << '\n';
  } else {
    // The value that is printed if the scan can't be opened and no other code is set.
    short code = 4;
    ScanHandle scan = DBScanLogInit(sinfo, code);
    if (!scan) {
      std::cout << "init " << code << '\n';
      return EXIT_FAILURE;
    }
    DBScanLogUseAdmin(*scan, admin_);
    a_redo_pos start = 0;
    code = DBScanLogSetStart(*scan, start);
    // A start that fails leaves its code here, so no poll is made and the code goes straight to
    // DBScanLogFini. With polls set to 3, two ended segments and then the end of the log make
    // three lines, and the loop leaves with kScanEndOfLog.
    for (int poll = 0; code == 0 && poll < polls_; ++poll) {
      code = DBScanLogPoll(*scan, 0, 0, kNoRedoPos);
      std::cout << "poll " << code << " volume " << back_end_->CommittedVolume() << " max_offset "
                << upload.max_log_offset << '\n';
      if (code != kScanSegmentEnded && code != kScanScriptVersionChanged) break;
      // These two codes only interrupt the scan. Clearing them lets the next poll run and, if this
      // was the last one allowed, makes the scan count as complete below.
      code = 0;
    }
    // Running out of polls, the end of the log and a finished scan all count; after another code
    // the scan is closed without being stopped first.
    const bool complete = code == 0 || code == kScanEndOfLog || code == kScanDone;
    if (complete) {
      builder_.SetDumpData(true);
      const short stopped = DBScanLogSetStop(*scan, 0);
      std::cout << "stop " << stopped << '\n';
    }
    // Reached after failures too, so the handle is given up on each path that obtained one, and
    // the code tells the scan how it went.
    const short finished = DBScanLogFini(std::move(scan), code, true);
    std::cout << "fini " << finished << '\n';
  }
  // Taken before the merged rows are printed and the command is written. It does include the entry
  // lines, and in a partial run the first set of merged lines, so timings compare well only with
  // quiet.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // This reference and the upload itself are good only until uploads_ is cleared below.
  UploadStores& stores = *StoresOf(upload);
  PrintMerged();
  std::cout << "entries " << entries_ << " seconds " << seconds << '\n';
  std::cout << "rescan " << stores.merge_obj().CompleteRescanAfterUpload() << " active "
            << stores.merge_obj().ActiveOps() << " buckets " << stores.merge_obj().HashSize()
            << '\n';
  // Has to come before RemoveUploadedOps, which takes the uploaded operations out of the stores
  // that the command is written from.
  if (!command_path_.empty()) WriteTableData();
  stores.merge_obj().RemoveUploadedOps(stores);
  // A blob that outlives the entry it belonged to shows up here as more open blobs than referenced
  // ones.
  std::cout << "after_upload left " << stores.merge_obj().ActiveOps() << " blobs "
            << blobs_->OpenBlobs() << " referenced " << ReferencedBlobs() << " empty "
            << stores.merge_obj().IsUploadEmpty() << '\n';
  // The stores were built on the blobs and on admin_, so they go first, then the blobs, and admin_
  // last. Counting the pages after these resets but before fini makes a page that nobody gave back
  // visible.
  uploads_.clear();
  back_end_.reset();
  blobs_.reset();
  std::cout << "held pages " << admin_.fileManager().counts().page_count << '\n';
  admin_.fini();
  return EXIT_SUCCESS;
}

// An entry may come in several pieces: was_continued is false on its first and is_continued is
// false on its last. The bytes are gathered from first to last, and the entry is printed and
// counted once, at its last piece.
int Driver::Output(a_output_data& piece) {
  // The end marker is printed even when quiet, but it is neither gathered nor counted as an entry.
  if (piece.op_type == OP_FINI) std::cout << "end " << piece.commit_pos << '\n';
  if (piece.op_type != OP_FINI && !quiet) {
    if (!piece.was_continued) entry_.clear();
    const ByteView bytes = AsBytes(piece.text());
    entry_.insert(entry_.end(), bytes.begin(), bytes.end());
    if (!piece.is_continued) {
      // The builder is asked before it gets this piece, so "ignored" reflects what it decided from
      // the pieces before it. The type goes through int so that it prints as a number even if it
      // is a byte-sized type.
      std::cout << "entry " << int{piece.op_type} << ' ' << piece.id << ' ' << piece.commit_pos
                << ' ' << Hex(entry_) << (builder_.IgnoreOp() ? " ignored" : "") << '\n';
    }
  }
  if (!piece.is_continued && piece.op_type != OP_FINI) ++entries_;
  // The builder sees every piece, the end marker included, and its answer is what the scan gets
  // back.
  return builder_.OrderTables(piece);
}

// The tables in the order in which the command carries them, then the command itself.
void Driver::WriteTableData() {
  // The namespace is needed because the method TableSorter hides the class of that name in here.
  // The sorter is kept in a member so that the builder can reach it during the dump.
  sorter_ = std::make_unique<sync::TableSorter>(1, static_cast<uint32_t>(tables_.size()));
  for (auto& [id, info] : tables_) {
    int added = 0;
    sorter_->AddTable(&info.article, added);
  }
  std::cout << "table_order";
  for (TableSort_Table* table = sorter_->GetFirstTable(); table != nullptr;
       table = sorter_->GetNextTable()) {
    std::cout << ' ' << table->id();
  }
  std::cout << '\n';
  // Each of these three uses the one before it, so their order also makes sure that the command is
  // destroyed first and the file last.
  FileStream file(command_path_);
  LivenessSyncStream stream(&file, this);
  TVProtocolCommand command(&stream, this);
  command.SetCmd(TVCMD_ROWPACK_TABLE_DATA);
  // From here on WriteTableData(ByteView) passes the builder's rows to this command.
  command_ = &command;
  uint32_t inserts = 0, updates = 0, deletes = 0;
  const int written = builder_.dumpLogScannedOperations(inserts, updates, deletes);
  // Sent only if the dump gave 1; otherwise "sent 0" is printed along with the counts reached.
  const bool sent = written == 1 && command.Send();
  // The command is a local and must not be reachable after this method returns.
  command_ = nullptr;
  std::cout << "table_data " << written << " sent " << sent << " inserts " << inserts << " updates "
            << updates << " deletes " << deletes << " rows " << builder_.OperationCount() << '\n';
}

void Driver::PrintMerged() {
  UploadStores& stores = *StoresOf(*uploads_[0]);
  for (auto& [id, info] : tables_) {
    VStore* store = stores.FindStore(id);
    // A table without a store has nothing merged and gets no line.
    if (store == nullptr) continue;
    std::vector<uint8_t> bytes;
    // Pieces are joined as in Output. The callback returns the full length of each piece, which
    // tells the store that it was taken.
    store->outputStore(0, 0, [&](a_output_data& piece) {
      if (!piece.was_continued) bytes.clear();
      const ByteView part = AsBytes(piece.text());
      bytes.insert(bytes.end(), part.begin(), part.end());
      if (piece.is_continued || quiet) return static_cast<int>(piece.length);
      std::cout << "merged " << id << ' ' << Hex(bytes);
      // If the bytes can't be parsed as images, the line ends after the hex text.
      if (const auto images = ParseImages(bytes)) {
        // An entry has one image or two; a null pointer stands for the missing second one and its
        // loop does not run.
        for (const auto* image : {&images->first, images->second ? &*images->second : nullptr}) {
          for (size_t n = 0; image != nullptr && n < image->HandleCount(); ++n) {
            std::vector<uint8_t> value;
            // A blob's value may come in pieces as well, so it is collected in full before it is
            // printed.
            blobs_->DumpBlob(image->Handle(n), [&](a_output_data& part_of_value) {
              const ByteView data = AsBytes(part_of_value.text());
              value.insert(value.end(), data.begin(), data.end());
              return static_cast<int>(part_of_value.length);
            });
            std::cout << ' ' << Hex(value);
          }
        }
      }
      std::cout << '\n';
      return static_cast<int>(piece.length);
    });
  }
}

// The blobs that the entries left in the stores refer to.
size_t Driver::ReferencedBlobs() {
  UploadStores& stores = *StoresOf(*uploads_[0]);
  // A set of positions, so a blob that both images or several entries refer to counts once.
  std::set<std::pair<uint32_t, uint16_t>> handles;
  for (auto& [id, info] : tables_) {
    VStore* store = stores.FindStore(id);
    if (store == nullptr) continue;
    std::vector<uint8_t> bytes;
    store->outputStore(0, 0, [&](a_output_data& piece) {
      if (!piece.was_continued) bytes.clear();
      const ByteView part = AsBytes(piece.text());
      bytes.insert(bytes.end(), part.begin(), part.end());
      // Only a complete entry can be parsed. For an unfinished piece there are no images, and both
      // pointers below are null.
      const auto images = piece.is_continued ? std::nullopt : ParseImages(bytes);
      for (const auto* image : {images ? &images->first : nullptr,
                                images && images->second ? &*images->second : nullptr}) {
        for (size_t n = 0; image != nullptr && n < image->HandleCount(); ++n) {
          handles.emplace(image->Handle(n).page_index, image->Handle(n).entry_offset);
        }
      }
      return static_cast<int>(piece.length);
    });
  }
  return handles.size();
}

}  // namespace
}  // namespace admintool::sync

int main(int argc, char** argv) {
  // The library is initialized only if there is exactly one argument, as the first test decides
  // before the second is made.
  if (argc != 2 || DEZudidInit(nullptr) != 0) return EXIT_FAILURE;
  admintool::sync::SyncOutput::AllocOutputObj(
      admintool::sync::PrintMessage<'E'>, admintool::sync::PrintMessage<'W'>,
      admintool::sync::PrintMessage<'L'>, admintool::sync::PrintMessage<'M'>, nullptr, nullptr,
      nullptr, false);
  int result = EXIT_FAILURE;
  {
    // The block ends the driver's life before the output object and the library are released, so
    // its destructors still run with both in place.
    admintool::sync::Driver driver(argv[1]);
    result = driver.Run();
  }
  admintool::sync::SyncOutput::FreeOutputObj();
  DEZudidFini(nullptr);
  return result;
}
