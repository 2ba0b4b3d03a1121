// Applying a download to the local database: the body of the server's download response, or of a
// download file, read table by table in the table order, each table's records applied by the row
// operators, referential integrity repaired through hooks, and the whole committed or rolled back
// as one transaction. The application can also copy the download into a download file without
// applying it.
//
// The application runs inside an exit frame and leaves it with kDownloadCommitted after a commit,
// else with its failure code after a rollback:
//   1  an operator, a statement, a hook, a conflict, a file, the last download time or the commit
//      failed, or the download was incomplete and kept for a later restart
//   4  out of memory
//   5  the user asked to stop
//   6  the download stream failed
//   8  an unknown opcode
#pragma once

#include <cstdint>
#include <span>

#include "sync/download/download_owner.h"
#include "sync/download/row_operator.h"

namespace admintool::sync {

inline constexpr int kDownloadCommitted = 253;

// The records of a download.
enum DownloadOpcode : uint8_t {
  kOpEndOfTable = 0,
  kOpUpsert = 1,
  kOpDelete = 2,
  kOpNoop = 4,
  kOpDeleteAll = 10,
};

class DownloadApplication {
 public:
  explicit DownloadApplication(DownloadOwner& owner);

  // Creates the download stream over `reader`: restarted when a download is continued, buffered
  // when downloads are buffered, else read as it arrives. The caller calls Init.
  std::unique_ptr<RPInputSyncStream> allocSyncStrm(DownloadSource* reader, uint64_t fail_len);

  // Runs syncDownLoad in an exit frame and gives the frame's status: kDownloadCommitted, or the
  // failure code.
  static int RunInExitFrame(SyncDownloadInfo& info);
  // The routine of the exit frame.
  static void syncDownLoad(SyncDownloadInfo& info);
  // Applies the download and leaves the frame.
  void doSyncDownLoad(SyncDownloadInfo& info);

  // Applies the records of one table: 0, or 1, 5, 6 or 8.
  int read_table_data(const Article& table, RPInputSyncStream& strm, uint32_t& upsert_rows,
                      uint32_t& delete_rows, uint32_t insert_width);
  // 0, or 6 after a stream error (1 when the row could not be started without one).
  int read_row_data(RPInputSyncStream& strm, VariantDataArray& data, const DnLdPKInfo& pkInfo,
                    bool& conflictDetected, uint32_t* blobCnt);
  // 0, 6 after a stream error, 1 when a statement that assembles a long value failed.
  int read_blob_data(RPInputSyncStream& strm, VariantDataArray& data,
                     std::span<BlobPrintInfo> printInfo);
  int skip_blob_data(RPInputSyncStream& strm, VariantDataArray& data);
  static void createDnLdPkInfo(const Article& table, DnLdPKInfo& pkInfo);

  // Reads the table section of a download file from `fhdl` and places the file's tables, in the
  // file's order, in `order`, whose tables are those of the upload. 0 when it matches, else 1.
  int verifyDnldTableInfo(int fhdl, TableSortDummy& order);

 private:
  struct TableRun;
  int readRecords(TableRun& run);
  int upsertRecord(TableRun& run);
  int deleteRecord(TableRun& run);
  int deleteAllRecord(TableRun& run);
  int endOfTable(TableRun& run);
  // The tables and the rest of the download up to the commit; gives the code.
  int applyTables(SyncDownloadInfo& info, RPInputSyncStream& strm, an_end_download_status& totals);
  // The rest of the download after the table loop; gives the code.
  int finishDownload(bool applying);
  int resolveIntegrity();
  bool storeNextLastDownloadTime();
  bool callHook(Hook hook, std::span<const HookParm> entries = {});
  bool checkShutdown();
  void setProgressText(const char* table, uint32_t rows);
  void reportReadFailure();

  DownloadOwner& _owner;
  DownloadState& _state;
};

}  // namespace admintool::sync
