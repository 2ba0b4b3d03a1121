// The rows of a cursor on one whole table, read on by a thread of their own while the first rows
// are fetched.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dbserver/query/bridge.h"
#include "dbserver/query/plan.h"
#include "dbserver/query/row_spool.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {

// The cursor sees the table as it was at the open, whatever is changed later, since the statement
// keeps that view of the database on the transaction's own read handle for as long as it runs. The
// row count comes from the same view. Until the last row is read, the thread has the handle: the
// rows that are left are read into the spool before anything else reads with it, and at the end.
//
// Only a statement that reads every row of one table and its columns as they are, without any
// condition or call (Bridge::Lease::PlainScan), streams: it finds no error partway that the open
// would otherwise have reported. Every other query is spooled whole at the open.
class RowStream final : public Transaction::Lingerer {
 public:
  // Reads the first row into `rows`, then either the others too, giving null, or a stream that
  // reads on. `rows` outlives the stream.
  static Result<RowStreamPtr> Start(Frame& frame, std::shared_ptr<const Plan> plan, RowSpool& rows);
  ~RowStream();
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // Of all rows, those in the spool and those to come.
  int64_t row_count() const { return count_; }
  // Until the spool has row `index` or every row. A failure to read comes again each time.
  Status ReadTo(int64_t index);
  bool done() const { return done_; }

  void LetGo() override;

 private:
  RowStream(Transaction& transaction, std::shared_ptr<const Plan> plan, Bridge::Lease statement,
            std::vector<StoredColumn> columns, RowSpool& rows, int64_t count);

  void Produce();  // on the thread
  Status Take();   // what the thread has passed, or once it has ended, the rest
  Status ReadHere();
  Status Finish(Status status);

  Transaction& transaction_;
  std::shared_ptr<const Plan> plan_;  // whose constants the statement has bound
  Bridge::Lease statement_;
  const std::vector<StoredColumn> columns_;
  RowSpool& rows_;
  const int64_t count_;
  bool done_ = false;
  Status failure_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RowSpool::Batch> passed_;
  bool ended_ = false;     // the thread reads no further
  int result_ = 0;         // of its last step
  bool left_row_ = false;  // the statement is on a row that the thread did not pass
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace dbserver
