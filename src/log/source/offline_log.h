// A transaction log that is read from its file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "log/source/log_pages.h"
#include "log/source/scan_context.h"
#include "storage/file/page_io.h"

namespace admintool {

class a_offline_info final : public LogPages {
 public:
  // Null after a reported failure.
  static std::unique_ptr<a_offline_info> Offline_Init(const ScanContext& context,
                                                      const std::string& logname);

  a_offline_info(const ScanContext& context, std::string logname)
      : context_(context), logname_(std::move(logname)) {}

  bool FetchPage(MutableByteView page, uint32_t page_no) override;

  const std::string& logname() const { return logname_; }
  bool HasPage(uint32_t page_no) const { return page_no < useful_log_size_; }

  // Just behind the last record. When the file ends in a damaged page that is not known, and this
  // is the first data position behind the file.
  a_redo_pos Offline_GetEndPos() const { return end_pos_; }
  bool ends_in_damage() const { return ends_in_damage_; }
  // Where the part of a page begins with which the file ends; no position for whole pages.
  a_redo_pos partial_page_pos() const { return partial_page_pos_; }

 private:
  bool Open();
  bool FindEnd();

  const ScanContext& context_;
  const std::string logname_;
  a_redo_pos end_pos_ = 0;
  uint32_t useful_log_size_ = 0;  // in pages
  bool ends_in_damage_ = false;
  a_redo_pos partial_page_pos_ = kNoRedoPos;
  PageRunReader pages_ahead_{hdinfo_};
};

}  // namespace admintool
