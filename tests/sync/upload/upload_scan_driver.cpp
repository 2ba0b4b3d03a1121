// Scans a log file with the synchronization back-end and routes what it replays into one upload's
// merge store, as the upload builder does. test_upload_scan.py and the benchmark are the other end.
//
// The one argument is a file of settings, one to a line:
//   log <path>                  the log file
//   table <id> <domain>:<nullable>:<key> ...   a synchronized table and its synchronized columns
//   upload <publication> ...    the publications being uploaded
//   skip <publication> ...      publications whose operations are not uploaded at all
//   strict | accept_script_change | quiet
//   limit <bytes>  threshold <bytes>  cache <bytes>  estimate <rows>  polls <count>
//   progress <position>         transactions that commit up to here were uploaded before
// It prints what the scan replays ("entry <type> <id> <commit position> <hex>"), how each step
// ended, and at the end the merge store's entries ("merged <table> <hex> <blob hex>...").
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
#include "storage/temp/fixed_cache.h"
#include "storage/temp/store_admin.h"
#include "sync/upload/blob_store.h"
#include "sync/upload/log_sync.h"
#include "sync/upload/sync_info_definitions.h"
#include "sync/upload/update_merger.h"
#include "sync/upload/upload_entry.h"

namespace admintool::sync {
namespace {

bool quiet = false;

std::string Hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text.empty() ? "-" : text;
}

template <char kind>
short PrintMessage(const char* text) {
  std::cout << kind << ' ' << GetLastMessageId() << ' ' << text << '\n';
  return 0;
}

struct TableInfo {
  Article article;
  std::vector<Column> columns;
  MergeKeyShape shape;
  VStore* store = nullptr;
};

class Driver final : public UploadScanHost, public ScanDefinitions, public TableStores {
 public:
  explicit Driver(const char* settings) { Read(settings); }

  int Run();

  // The definitions.
  Article* GetArticle(a_table_id table) override {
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

  // The worker.
  ScanDefinitions& GetSyncInfo() override { return *this; }
  SyncBlobMgr& GetBlobMgr() override { return *blobs_; }
  uint32_t GetTranVolumeLimit() override { return limit_; }
  bool IncludePubOps(a_pub_id pub_id) override { return !skipped_.contains(pub_id); }
  bool IsPubBeingUploaded(a_pub_id pub_id) override { return uploaded_.contains(pub_id); }
  bool StrictlyIgnoreTriggerOps() override { return strict_; }
  void SetIgnoreOp(bool ignore) override { ignore_ = ignore; }
  void ResetOpAppliedFlag() override { applied_ = false; }
  bool OpWasApplied() override { return applied_; }
  void UpdateMaxLogOffset(a_redo_pos offset) override {
    max_offset_ = std::max(max_offset_, offset);
  }
  bool ScriptVersionChange(const an_sv_change_list& changes, const a_sv_table_list& tables,
                           a_redo_pos offset) override {
    std::cout << "script_change " << changes.size() << ' ' << tables.size() << ' ' << offset
              << '\n';
    return accept_script_change_;
  }

  VStore* FindStore(uint32_t table_id) override {
    const auto found = tables_.find(table_id);
    return found == tables_.end() ? nullptr : found->second.store;
  }

 private:
  void Read(const char* path);
  int Output(a_output_data& piece);
  void Route(uint32_t table_id, ByteView entry, bool sent);
  void PrintMerged();
  size_t ReferencedBlobs();

  std::string log_;
  std::map<uint32_t, TableInfo> tables_;
  std::set<uint32_t> uploaded_;
  std::set<uint32_t> skipped_;
  bool strict_ = false;
  bool accept_script_change_ = false;
  uint32_t limit_ = 0;
  uint32_t threshold_ = 5000;
  uint32_t cache_ = 4 << 20;
  uint32_t estimate_ = 0;
  int polls_ = 1;
  a_redo_pos progress_ = 0;

  bool ignore_ = false;
  bool applied_ = false;
  a_redo_pos max_offset_ = 0;
  std::vector<uint8_t> entry_;
  uint64_t entries_ = 0;

  VAdmin admin_;
  std::optional<SyncBlobMgrLite> blobs_;
  std::optional<UpdateMerger> merger_;
};

void Driver::Read(const char* path) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name == "log") words >> log_;
    if (name == "strict") strict_ = true;
    if (name == "accept_script_change") accept_script_change_ = true;
    if (name == "quiet") quiet = true;
    if (name == "limit") words >> limit_;
    if (name == "threshold") words >> threshold_;
    if (name == "cache") words >> cache_;
    if (name == "estimate") words >> estimate_;
    if (name == "polls") words >> polls_;
    if (name == "progress") words >> progress_;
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
        column._domainId = static_cast<uint16_t>(std::stoi(text));
        column._nullable = text[text.size() - 3] == '1';
        column._primary = text.back() == '1';
        bits += RPBitsForDomain(static_cast<a_defined_domain>(column._domainId), column._nullable);
        info.columns.push_back(column);
      }
      info.article._tid = id;
      info.article._columnList = info.columns.data();
      info.article._columnListCnt = static_cast<uint32_t>(info.columns.size());
      info.article._byteCnt = static_cast<uint16_t>((bits + 7) / 8);
      info.shape = MergeKeyShapeOf(info.article);
    }
  }
}

int Driver::Run() {
  admin_.init({._error_rtn = PrintMessage<'E'>}, {.exclude_trigger = true}, cache_);
  blobs_.emplace(admin_.fileManager(), false);
  merger_.emplace(admin_.fileManager(), *blobs_, estimate_);
  for (auto& [id, info] : tables_) info.store = admin_.create(TC_TRAN_PAGE);

  LogSyncBackEnd back_end(*this);
  a_scan_log sinfo;
  sinfo.app_type = APP_DBSYNC;
  sinfo.read_mode = OFFLINE_MODE;
  sinfo.logname = log_;
  sinfo.log_interface = &back_end;
  sinfo.sync_info = this;
  sinfo.output_func = [this](a_output_data& piece) { return Output(piece); };
  sinfo.errorrtn = PrintMessage<'E'>;
  sinfo.msgrtn = PrintMessage<'M'>;
  sinfo.warningrtn = PrintMessage<'W'>;
  sinfo.remove_rollback = true;
  sinfo.use_binary_values = true;
  sinfo.blob_support = true;
  sinfo.blob_threshold_len = threshold_;

  const auto started = std::chrono::steady_clock::now();
  short code = 4;
  ScanHandle scan = DBScanLogInit(sinfo, code);
  if (!scan) {
    std::cout << "init " << code << '\n';
    return EXIT_FAILURE;
  }
  DBScanLogUseAdmin(*scan, admin_);
  a_redo_pos start = 0;
  code = DBScanLogSetStart(*scan, start);
  for (int poll = 0; code == 0 && poll < polls_; ++poll) {
    code = DBScanLogPoll(*scan, 0, 0, kNoRedoPos);
    std::cout << "poll " << code << " volume " << back_end.CommittedVolume() << " max_offset "
              << max_offset_ << '\n';
    if (code != kScanSegmentEnded && code != kScanScriptVersionChanged) break;
    code = 0;
  }
  const bool complete = code == 0 || code == kScanEndOfLog || code == kScanDone;
  if (complete) {
    const short stopped = DBScanLogSetStop(*scan, 0);
    std::cout << "stop " << stopped << '\n';
  }
  const short finished = DBScanLogFini(std::move(scan), code, true);
  std::cout << "fini " << finished << '\n';
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  PrintMerged();
  std::cout << "entries " << entries_ << " seconds " << seconds << '\n';
  std::cout << "rescan " << merger_->CompleteRescanAfterUpload() << " active "
            << merger_->ActiveOps() << " buckets " << merger_->HashSize() << '\n';
  merger_->RemoveUploadedOps(*this);
  std::cout << "after_upload left " << merger_->ActiveOps() << " blobs " << blobs_->OpenBlobs()
            << " referenced " << ReferencedBlobs() << " empty " << merger_->IsUploadEmpty() << '\n';
  merger_.reset();
  blobs_.reset();
  admin_.fini();
  return EXIT_SUCCESS;
}

int Driver::Output(a_output_data& piece) {
  if (piece.op_type == OP_FINI) {
    std::cout << "end " << piece.commit_pos << '\n';
    return static_cast<int>(piece.length);
  }
  if (!piece.was_continued) entry_.clear();
  const ByteView bytes = AsBytes(piece.text());
  entry_.insert(entry_.end(), bytes.begin(), bytes.end());
  if (piece.is_continued) return static_cast<int>(piece.length);
  ++entries_;
  if (!quiet) {
    std::cout << "entry " << int{piece.op_type} << ' ' << piece.id << ' ' << piece.commit_pos << ' '
              << Hex(entry_) << (ignore_ ? " ignored" : "") << '\n';
  }
  if (piece.op_type == OP_NORMAL) Route(piece.id, entry_, piece.commit_pos <= progress_);
  return static_cast<int>(piece.length);
}

// One upload that carries every publication being uploaded.
void Driver::Route(uint32_t table_id, ByteView bytes, bool sent) {
  const auto entry = ParseScanEntry(bytes);
  const auto table = tables_.find(table_id);
  if (!entry || table == tables_.end()) {
    std::cout << "bad_entry " << table_id << '\n';
    return;
  }
  BlobRefCounts counts;
  for (const PublicationGroup& group : entry->groups) {
    if (ignore_ || group.code == kGroupNotUploaded) continue;
    const uint8_t code = sent ? uint8_t{kGroupAlreadySent} : group.code;
    if (!merger_->AddUpdate(table->second.store, entry->images, code, table->second.shape, counts,
                            (entry->flags & kEntryTriggerFlag) != 0)) {
      std::cout << "bad_key " << table_id << '\n';
    }
    applied_ = true;
  }
  UpdateMerger::RefBlobs(*blobs_, entry->images, counts.pre - 1, counts.post - 1);
}

void Driver::PrintMerged() {
  for (auto& [id, info] : tables_) {
    std::vector<uint8_t> bytes;
    info.store->outputStore(0, 0, [&](a_output_data& piece) {
      if (!piece.was_continued) bytes.clear();
      const ByteView part = AsBytes(piece.text());
      bytes.insert(bytes.end(), part.begin(), part.end());
      if (piece.is_continued || quiet) return static_cast<int>(piece.length);
      std::cout << "merged " << id << ' ' << Hex(bytes);
      if (const auto images = ParseImages(bytes)) {
        for (const auto* image : {&images->first, images->second ? &*images->second : nullptr}) {
          for (size_t n = 0; image != nullptr && n < image->HandleCount(); ++n) {
            std::vector<uint8_t> value;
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
  std::set<std::pair<uint32_t, uint16_t>> handles;
  for (auto& [id, info] : tables_) {
    std::vector<uint8_t> bytes;
    info.store->outputStore(0, 0, [&](a_output_data& piece) {
      if (!piece.was_continued) bytes.clear();
      const ByteView part = AsBytes(piece.text());
      bytes.insert(bytes.end(), part.begin(), part.end());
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
  if (argc != 2 || DEZudidInit(nullptr) != 0) return EXIT_FAILURE;
  int result = EXIT_FAILURE;
  {
    admintool::sync::Driver driver(argv[1]);
    result = driver.Run();
  }
  DEZudidFini(nullptr);
  return result;
}
