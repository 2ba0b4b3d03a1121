// The active transaction log of a running server, read through its backup interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "log/source/log_pages.h"
#include "log/source/old_logs.h"
#include "log/source/scan_context.h"
#include "sql/client/connection.h"

namespace admintool {

class UTCollation;

class a_online_info final : public LogPages {
 public:
  static constexpr uint32_t kDefaultVerifyThreshold = 10000;

  explicit a_online_info(ScanContext& context) : context_(context) {}
  ~a_online_info() override { Online_Fini(); }

  // Connects and begins to read the log. A failure is reported; kScanLogTruncated asks for another
  // try. A scan without an encryption key gets that of its connection parameters.
  short Online_Init();

  // Ends the reading and the connection. What has been learnt of the log remains.
  void Online_Fini();

  // A log that was truncated or renamed since Online_Init leaves the frame with the code for that.
  bool FetchPage(MutableByteView page, uint32_t page_no) override;

  // Records a position with one of the server's operations for that. False when it refuses.
  bool Online_SetTruncationPos(int operation, a_redo_pos pos);

  // The end of what the server has written; 0 when it does not say.
  a_redo_pos Online_GetLastRedoPos();

  // Null when it cannot be read.
  std::unique_ptr<UTCollation> LoadCollation();
  bool AuditUsage(std::string_view tool_name);

  // The directories of the log and of its mirror, if it has one.
  const std::string& translog_path() const { return translog_path_; }
  const std::string& mirrorlog_path() const { return mirrorlog_path_; }

  uint32_t verify_threshold() const { return verify_threshold_; }
  uint32_t blob_threshold() const { return blob_threshold_; }
  const DeletionPolicy& deletion_policy() const { return deletion_policy_; }

 private:
  bool Connect();
  bool FindLog();
  short OpenLog();
  void ReadSettings();
  std::optional<std::string> Property(const char* name);
  template <typename T>
  T Option(const char* name, T unset);
  sql::Status RequestPage(int operation, uint32_t page_no);
  bool CopyPage(MutableByteView page) const;
  void Report(const sql::Status& status) const;

  ScanContext& context_;
  sql::Connection server_;
  sql::Descriptor page_{1};
  bool reading_ = false;
  bool renamed_ = false;

  a_redo_pos log_size_ = 0;  // in bytes, when the reading began
  std::string translog_path_;
  std::string mirrorlog_path_;
  uint32_t verify_threshold_ = 0;
  uint32_t blob_threshold_ = 0;
  DeletionPolicy deletion_policy_;
};

}  // namespace admintool
