/*
 * Opens a log file, works out how many of its pages can be read and where its data ends, and then
 * hands out pages by number. Open must come before FindEnd, which relies on the head page
 * information that Open fills in; if either fails, the caller gets null.
 */
#include "log/source/offline_log.h"

#include "messages/storage.h"
#include "storage/file/log_extent.h"
#include "storage/file/page_io.h"
#include "storage/store/tool_support.h"

namespace admintool {
namespace {

constexpr uint16_t kOldestOfflineVersion = 10;

}  // namespace

std::unique_ptr<a_offline_info> a_offline_info::Offline_Init(const ScanContext& context,
                                                             const std::string& logname) {
  auto log = std::make_unique<a_offline_info>(context, logname);
  if (!log->Open() || !log->FindEnd()) return nullptr;
  return log;
}

bool a_offline_info::Open() {
  const MSG_CALLBACK errorrtn = context_.sinfo.errorrtn;
  if (OpenDB(logname_, hdinfo_, {.encryption_key = context_.key(), .errorrtn = errorrtn})
          .is_error()) {
    return false;
  }
  if (!DBIsDBLog(hdinfo_)) {
    context_.Error(msg::kLogNotALog, logname_);
    return false;
  }
  if (context_.sinfo.vq_disabled && vars().HasOption(file_option::kAnalyticStore)) {
    context_.Error(msg::kLogOfAnalyticStore);
    return false;
  }
  return CheckFormat(kOldestOfflineVersion, errorrtn);
}

// The pages before a damaged one are still worth reading.
bool a_offline_info::FindEnd() {
  LogExtent extent;
  ends_in_damage_ = !GetLogFileInfo(hdinfo_, extent);
  if (!ends_in_damage_) {
    // HasPage compares with less-than, hence the one more: with 5 used pages, numbers 0 to 5 can
    // be fetched, 0 being the header page.
    useful_log_size_ = extent.used_pages + 1;
    end_pos_ = extent.end_pos;
    return true;
  }
  useful_log_size_ = extent.total_pages;
  // All pages count here, even the damaged ones: 10 pages of 4096 bytes put this 40960 behind the
  // log's beginning. The product is widened first so that it cannot overflow 32 bits.
  const a_redo_pos behind = vars().Redo_begin + a_redo_pos{useful_log_size_} * hdinfo_.page_size;
  end_pos_ = behind + hdinfo_.ts->GetLogFreeForEmptyPage();
  if (extent.partial_page) partial_page_pos_ = behind;
  if (useful_log_size_ == 0) context_.Error(msg::kLogIsDamaged);
  return useful_log_size_ > 0;
}

bool a_offline_info::FetchPage(MutableByteView page, uint32_t page_no) {
  // A page beyond the end is an ordinary answer, whereas a failed read leaves the exit frame. This
  // test also ensures that the size is at least 1 when 1 is subtracted from it below.
  if (!HasPage(page_no)) return false;
  // The last page may still be written to; those before it are complete.
  if (!pages_ahead_.Read(page, page_no, useful_log_size_ - 1, context_.sinfo.errorrtn)) {
    suicide(kScanFailed);
  }
  return true;
}

}  // namespace admintool
