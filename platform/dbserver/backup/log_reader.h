// One connection's reading of the transaction log, for a backup or a scan.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "dbserver/store/log/log_file.h"

namespace dbserver {

class Journal;
class Transaction;

// The tools ask again at once when they are told to, so the server does the waiting for them.
inline constexpr std::chrono::milliseconds kRetryPause{100};

// Waits for the transactions that other connections have open now. Later ones do not matter: they
// reach the log whole, and waiting for those too might never end.
class OpenTransactions {
 public:
  explicit OpenTransactions(Transaction& own);
  // Fails with kOpenTransactions after kRetryPause.
  Status AwaitEnd();

 private:
  Transaction& own_;
  std::vector<std::weak_ptr<Journal>> open_;
};

// It stays with the file that was the log when it began.
class LogReader {
 public:
  LogReader(Transaction& transaction, std::shared_ptr<const LogFile> file)
      : transaction_(transaction), file_(std::move(file)) {}

  const LogFile& file() const { return *file_; }

  // Hides what comes after `position`.
  void StopAt(const LogPosition& position) { limit_ = position; }
  // The end of what can be read just now.
  LogPosition end() const { return limit_ ? *limit_ : file_->position(); }
  uint32_t page_count() const { return file_->PageOf(end()) + 1; }

  // Has the log renamed, unless it has done so, once the open transactions have ended. Until then
  // it fails as OpenTransactions::AwaitEnd does.
  Status Rename();
  bool has_renamed() const { return has_renamed_; }
  // Fails if another connection has renamed the log.
  Status CheckCurrent() const;

 private:
  Transaction& transaction_;
  std::shared_ptr<const LogFile> file_;
  std::optional<LogPosition> limit_;
  std::optional<OpenTransactions> awaited_;
  bool has_renamed_ = false;
};

}  // namespace dbserver
