#include "dbserver/backup/log_reader.h"

#include <algorithm>
#include <thread>

#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

constexpr std::chrono::milliseconds kPollInterval{2};

}  // namespace

// A transaction has a journal of its own for as long as it has changes.
OpenTransactions::OpenTransactions(Transaction& own) : own_(own) {
  for (const auto& journal : own.data().locks().JournalsOfOthers(own.party())) {
    open_.emplace_back(journal);
  }
}

Status OpenTransactions::AwaitEnd() {
  const auto deadline = std::chrono::steady_clock::now() + kRetryPause;
  for (;;) {
    const LockTable::Journals now = own_.data().locks().JournalsOfOthers(own_.party());
    std::erase_if(open_, [&](const auto& journal) {
      return std::ranges::find(now, journal.lock()) == now.end();
    });
    if (open_.empty()) return {};
    TRY(own_.CheckInterrupt());
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail(Code::kOpenTransactions, "Other connections have transactions open.");
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

Status LogReader::Rename() {
  if (has_renamed_) return {};
  TRY(CheckCurrent());
  if (!awaited_) awaited_.emplace(transaction_);
  TRY(awaited_->AwaitEnd());
  TRY(transaction_.store().RenameLog(*file_));
  has_renamed_ = true;
  return {};
}

Status LogReader::CheckCurrent() const {
  if (has_renamed_ || file_->renamed_to().empty()) return {};
  return Fail(Code::kLogRestarted, "The database has started a new log.");
}

}  // namespace dbserver
