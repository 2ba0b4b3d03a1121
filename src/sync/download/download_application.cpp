/*
 * Runs one download as a single transaction. Control enters through RunInExitFrame, passes
 * doSyncDownLoad, applyTables and read_table_data, and leaves the frame with a code. Early checks
 * settle whether the stream may be used at all; then each table in the table order is read record
 * by record, and the closing steps store the new download time, repair foreign keys and commit.
 * The owner's DownloadState is shared by all steps: it selects the mode (creating a download file,
 * reading one, continuing) and must hold the stream before the frame is entered. Within a table, a
 * TableRun carries the operators and counts from record to record.
 */
#include "sync/download/download_application.h"

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/failure/exit_frame.h"
#include "base/files/posix_io.h"
#include "locale/messages/format.h"
#include "locale/messages/lang_string.h"
#include "log/source/scan_codes.h"
#include "messages/sync.h"
#include "sync/download/download_files.h"
#include "sync/download/sync_streams.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_output.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

namespace {

constexpr uint32_t kStopErrId = 1139;
// Counted over upserts, deletes and missing rows alike: 49 upserts and one delete that finds no
// row make 50 and bring the first check.
constexpr uint32_t kRowsPerCheck = 50;
// Bytes that follow a no-operation opcode. They must be consumed, or the next opcode would be
// taken from among them.
constexpr uint16_t kNoopLength = 4;
// The SQLCODE of a statement that found no row; deleteRecord does not treat it as a failure.
constexpr an_sql_code kSqlNotFound = 100;

constexpr Hook kHookDownloadBegin = Hook::kDownloadBegin;
constexpr Hook kHookDownloadEnd = Hook::kDownloadEnd;
constexpr Hook kHookTableBegin = Hook::kDownloadTableBegin;
constexpr Hook kHookTableEnd = Hook::kDownloadTableEnd;
constexpr Hook kHookLogRi = Hook::kDownloadLogRiViolation;
constexpr Hook kHookRi = Hook::kDownloadRiViolation;

std::string Text(uint32_t strid) { return OSLangString.GetString(strid); }

void ReportStop() {
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncStopRequested, kStopErrId);
}

}  // namespace

// Gives reportReadFailure a message from the start, for a stream that fails before a more exact
// one is stored.
DownloadState::DownloadState() : _dnld_read_strid(msg::kSyncDownloadReadFailed) {}

DownloadApplication::DownloadApplication(DownloadOwner& owner)
    : _owner(owner), _state(owner.Download()) {}

std::unique_ptr<RPInputSyncStream> DownloadApplication::allocSyncStrm(DownloadSource* reader,
                                                                      uint64_t fail_len) {
  const uint32_t read_len = _state._download_read_size;
  // Continuing is tested before buffering: the restarted stream needs the open restart file and
  // the number of bytes already stored in it, which the buffered stream is not given.
  if (_state._continue_download) {
    return std::make_unique<RestartedSyncStream>(reader, _owner, _owner.Progress(), read_len,
                                                 _state._restart_finfo.fhdl,
                                                 _state._restart_download_size, fail_len);
  }
  if (_state._bufferDownload) {
    return std::make_unique<BufferedSyncStream>(reader, _owner, _owner.Progress(), read_len,
                                                fail_len);
  }
  return std::make_unique<DirectReadSyncStream>(reader);
}

int DownloadApplication::RunInExitFrame(SyncDownloadInfo& info) {
  return spawnp(&DownloadApplication::syncDownLoad, info);
}

void DownloadApplication::syncDownLoad(SyncDownloadInfo& info) {
  // The frame passes its routine nothing but `info`, so the owner travels in thisptr, which must
  // be set before RunInExitFrame is called.
  if (info.thisptr == nullptr) suicide(1);
  DownloadApplication application(*info.thisptr);
  application.doSyncDownLoad(info);
}

bool DownloadApplication::callHook(Hook hook, std::span<const HookParm> entries) {
  return _owner.CallHook(hook, entries);
}

// True means go on and false means that the user asked to stop. Without a progress object nobody
// can ask, so the work goes on.
bool DownloadApplication::checkShutdown() {
  DownloadProgress* progress = _owner.Progress();
  return progress == nullptr || progress->CheckShutdown();
}

void DownloadApplication::setProgressText(const char* table, uint32_t rows) {
  SyncOutput::SetProgressMsg(FormatText(Text(msg::kSyncTableProgress), table, rows).c_str());
}

void DownloadApplication::reportReadFailure() {
  SyncError::GetSyncError()->GeneralErrorMsg(_state._dnld_read_strid, _state._dnld_read_errid);
}

// Does not return to its caller: each path ends in suicide or _log_suicide, whose code becomes the
// status of the frame. Failures of `early` and of applyTables meet in `code`, so the clean-up
// after them is written once for both.
void DownloadApplication::doSyncDownLoad(SyncDownloadInfo& info) {
  SyncInfo& syncInfo = _owner.Definitions();
  SyncDB& syncdb = *syncInfo.GetSyncDB();
  if (_state._rpSyncStream == nullptr) {
    reportReadFailure();
    suicide(6);
  }
  RPInputSyncStream& strm = *_state._rpSyncStream;
  DownloadFiles files(_owner);
  const bool creating = !_state._create_dnld_file.empty();
  int createdFile = -1;
  int code = 0;
  an_end_download_status totals;

  // Steps that fail before any table is read end here with their code.
  auto early = [&]() -> int {
    if (!checkShutdown()) {
      ReportStop();
      return 5;
    }
    if (!syncdb.SetTempWaitForCommitOption()) return 1;
    // A download that broke off is not applied in part. What has arrived is kept for a restart,
    // and the code is 1 whether or not keeping it succeeds.
    if (strm.incomplete_stream()) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadIncomplete, 1119);
      files.writeRestartableDownload();
      return 1;
    }
    // The stream is whole, so nothing is left to continue; writeRestartableDownload is what sets
    // this to true.
    _state._download_to_continue = false;
    if (creating) {
      const char* name = _state._create_dnld_file.c_str();
      SyncOutput::OutputMsgByID(DMT_MSG, 1262, msg::kSyncCreatingDownloadFile, name);
      if (info.dnld_gen_num) {
        SyncOutput::OutputMsgByID(DMT_MSG, 1284, msg::kSyncDownloadFileSetsGenerations);
      }
      createdFile = _posix_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (createdFile < 0) {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadFileOpenFailed, 1232, name);
        return 1;
      }
      _state._dnld_file_created = true;
      // The header is written before the stream gets the descriptor, because the copied download
      // has to follow it: a reader parses the header first and takes the rest of the file as the
      // stream.
      if (const int written = files.syncWriteDnldFileHeader(createdFile, info); written != 0) {
        return written;
      }
      if (!strm.SetOutputFile(createdFile)) return 1;
    }
    if (_state._read_dnld_file) {
      // The file is checked before its generation numbers are stored and before the first row is
      // read, so a refused file changes no table.
      if (const int refused = files.isOkToApplyDnldFile(); refused != 0) return refused;
      if (_state._dnld_file.set_gen_num) {
        SyncOutput::OutputMsgByID(DMT_MSG, 1283, msg::kSyncStoringFileGenerations);
        if (!_owner.StoreGenNumAndLUT(false)) return 1;
      }
    }
    // The last early step. If it or a step before it fails, `started` stays false and the host is
    // told neither of a start nor of an end.
    if (!callHook(kHookDownloadBegin)) return 1;
    return 0;
  };

  bool started = false;
  try {
    code = early();
    if (code == 0) {
      started = true;
      code = applyTables(info, strm, totals);
    }
  } catch (const std::bad_alloc&) {
    // The caller reports the lack of memory; what was applied must not wait for a later commit.
    code = kOutOfMemoryStatus;
  }
  if (started) {
    // The end of the download tells the host how many rows it applied. A download that is not
    // committed is rolled back below and leaves none, whatever its tables had counted.
    an_end_download_status applied;
    if (code == 0) {
      SyncOutput::DownloadCommitted(totals.upsert_rows, totals.delete_rows);
      applied = totals;
    }
    _owner.ReportStatus(kStatusDownloadEnds,
                        {reinterpret_cast<const uint8_t*>(&applied), sizeof applied});
  }
  if (createdFile >= 0) {
    // Detach the stream first, so that it holds no descriptor that is already closed.
    strm.SetOutputFile(-1);
    _posix_close(createdFile);
    // What a failed run wrote is no download; it must not be applied later.
    if (code != 0) _posix_unlink(_state._create_dnld_file.c_str());
  }
  if (code == 0) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1005, msg::kSyncDownloadCommitted);
    suicide(kDownloadCommitted);
  }
  // Reached only with a failure code, since suicide above has left the frame after a commit. The
  // rollback also undoes tables that succeeded: when the third of five fails, the first two go
  // with it.
  SyncOutput::OutputMsgByID(DMT_MSG, 1006, msg::kSyncDownloadRolledBack);
  syncInfo.Rollback();
  _log_suicide(code);
}

// Steps from the start of the tables to the commit; gives the code.
int DownloadApplication::applyTables(SyncDownloadInfo& info, RPInputSyncStream& strm,
                                     an_end_download_status& totals) {
  int code = 0;
  SyncOutput::DownloadStart();
  _owner.ReportStatus(kStatusDownloadStarts, {});
  SyncOutput::OutputMsgByID(DMT_MSG, 1004, msg::kSyncApplyingDownload);
  SyncOutput::SetTitle(Text(msg::kSyncDownloadTitle).c_str());
  SyncOutput::SetProgressMsg(Text(msg::kSyncApplyingDownload).c_str());
  TableSortBase& order = _owner.TableOrder();
  DownloadProgress* progress = _owner.Progress();
  if (progress != nullptr) progress->SetIndicator(order.table_count());
  uint32_t position = 0;
  for (TableSort_Table* node = order.GetFirstTable(); node != nullptr;
       node = order.GetNextTable()) {
    const auto& table = static_cast<const Article&>(*node->_article);
    if (_owner.Verbosity().min) {
      SyncOutput::OutputMsgByID(DMT_MSG, 1014, msg::kSyncDownloadTable, table._tableName);
    }
    setProgressText(table._tableName, 0);
    // The size of a row's bit area differs from table to table, so the stream must be told before
    // it reads the table's first row.
    strm.Reinit(table._byteCnt);
    uint32_t upserts = 0;
    uint32_t deletes = 0;
    code = read_table_data(table, strm, upserts, deletes, info.insert_width);
    if (code != 0) {
      // The end hook runs here for a failed table and otherwise in finishDownload, so once on
      // either path. Its result is dropped because the table's code already decides the outcome.
      callHook(kHookDownloadEnd);
      break;
    }
    totals.upsert_rows += upserts;
    totals.delete_rows += deletes;
    if (progress != nullptr) progress->UpdateIndicator(++position);
  }
  // While a download file is being created the rows are not applied, so there is no foreign key to
  // repair and that step is left out.
  if (code == 0) code = finishDownload(_state._create_dnld_file.empty());
  return code;
}

// bit_cast keeps the bits of the date as they are and compiles only while both types have the same
// size.
bool DownloadApplication::storeNextLastDownloadTime() {
  return _owner.SetLastDownloadTime(
      std::bit_cast<SQLDATETIME>(timestamptotime(_state._dnld_file.next_last_dnld_time)));
}

// The time is stored ahead of the commit, so that it goes with the rows it belongs to. The end
// hook also runs before the commit, and its failure gives 1, which makes the caller roll
// everything back.
int DownloadApplication::finishDownload(bool applying) {
  // A download only copied to a file keeps the same rule: the time must be recorded.
  if (!storeNextLastDownloadTime()) {
    callHook(kHookDownloadEnd);
    return 1;
  }
  if (applying) {
    if (const int code = resolveIntegrity(); code != 0) {
      callHook(kHookDownloadEnd);
      return code;
    }
  }
  if (!callHook(kHookDownloadEnd)) return 1;
  return _owner.Definitions().Commit(true) ? 0 : 1;
}

// Repairs what breaks a foreign key until nothing does, or a violation cannot be repaired; the
// commit then fails on what is left.
int DownloadApplication::resolveIntegrity() {
  SyncInfo& syncInfo = _owner.Definitions();
  SyncDB& syncdb = *syncInfo.GetSyncDB();
  TableSortBase& order = _owner.TableOrder();
  std::string lastTable;
  std::string lastRole;
  bool lastDeletedNothing = false;
  // Each pass asks for one violation, repairs it and asks again, because the deleted rows may
  // themselves be referenced by others. A return of 0 with a violation left does not mean success;
  // it leaves the decision to the commit.
  for (;;) {
    bool conflict = false;
    std::string tabname;
    std::string role;
    if (!syncdb.AnyRIConflicts(&conflict, &tabname, &role)) return 1;
    if (!conflict) return 0;
    // A repair that deleted nothing would find the same violation for ever.
    if (lastDeletedNothing && tabname == lastTable && role == lastRole) return 0;
    if (!checkShutdown()) {
      ReportStop();
      return 5;
    }
    // The referencing table is looked for among the tables of this download, the referenced one by
    // its id in the definitions.
    TableSort_Table* node = order.findTable("", tabname);
    if (node == nullptr || node->_article == nullptr) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncRiTableUnknown, 1117, tabname, role,
                                                 tabname);
      return 0;
    }
    const auto& fkTable = static_cast<const Article&>(*node->_article);
    const ForeignKey* key = nullptr;
    for (uint32_t i = 0; i < fkTable._fkeyListCnt; ++i) {
      if (role == fkTable._fkeyList[i]._role) key = &fkTable._fkeyList[i];
    }
    const Article* pkTable = key == nullptr ? nullptr : syncInfo.GetArticle(key->_ptableID);
    if (pkTable == nullptr) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncRiKeyUnknown, 1118, tabname, role);
      return 0;
    }
    if (_owner.Verbosity().min) {
      SyncOutput::OutputMsgByID(DMT_LOG, 1045, msg::kSyncRiViolation, tabname, role);
    }
    const HookParm entries[] = {{"Foreign key table", tabname},
                                {"Primary key table", pkTable->_tableName},
                                {"Role name", role}};
    // Both hooks must succeed before a row is deleted. A failing hook gives code 1, while a repair
    // that fails below gives 0 and is left to the commit.
    if (!callHook(kHookLogRi, entries) || !callHook(kHookRi, entries)) return 1;
    uint32_t deleted = 0;
    if (!syncdb.ResolveRIViolation(pkTable, &fkTable, role.c_str(), &deleted)) return 0;
    lastTable = tabname;
    lastRole = role;
    lastDeletedNothing = deleted == 0;
  }
}

// What the conflict check needs depends on the table alone, so it is prepared once for each table
// and passed to read_row_data with each row.
void DownloadApplication::createDnLdPkInfo(const Article& table, DnLdPKInfo& pkInfo) {
  pkInfo.pkColCnt = table._pkColCnt;
  pkInfo.pkBitCnt = table._pkBitCnt;
  pkInfo.bitByteCnt = table._byteCnt;
  // The table id as the packed rows write a 32-bit number.
  rp_store_info info;
  // The id is packed straight into the prefix buffer; info.len then tells how many of its 10 bytes
  // are in use.
  RPStoreInit(info, 0, {pkInfo.prefix, sizeof pkInfo.prefix}, nullptr, 0);
  RPStoreUINT32(info, table._tid);
  pkInfo.prefixLen = info.len;
}

int DownloadApplication::read_row_data(RPInputSyncStream& strm, VariantDataArray& data,
                                       const DnLdPKInfo& pkInfo, bool& conflictDetected,
                                       uint32_t* blobCnt) {
  conflictDetected = false;
  if (!strm.ReadRowHeader(true)) {
    if (!strm.is_error()) return 1;
    reportReadFailure();
    _owner.LogIOError();
    return 6;
  }
  RPDomainMapper mapper(data, strm);
  // In the other modes both pointers stay null and no key is checked. A conflict found here does
  // not stop the reading: it is handed to the caller, which first consumes the rest of the record.
  if (_state._downloadOnly || _state._read_dnld_file) {
    mapper._pkInfo = &pkInfo;
    mapper._merger = _owner.UploadMerger();
  }
  const int populated = mapper.populate();
  if (blobCnt != nullptr) *blobCnt = mapper._blobCnt;
  conflictDetected = mapper._conflictDetected;
  // The row is ended even after a failed populate, and the stream is tested only then, so that an
  // error from either step is seen.
  strm.EndRow();
  if (strm.is_error()) {
    reportReadFailure();
    _owner.LogIOError();
    return 6;
  }
  return populated != 0 ? 0 : 1;
}

int DownloadApplication::read_blob_data(RPInputSyncStream& strm, VariantDataArray& data,
                                        std::span<BlobPrintInfo> printInfo) {
  BlobDomainMapper mapper(data, strm, *_owner.Definitions().GetSyncDB(), printInfo);
  if (mapper.populate() != 0) return 0;
  // populate gives 0 for both kinds of failure, and the stream tells them apart. The stream's
  // error is not reported here; read_table_data does that.
  if (strm.is_error()) return 6;
  // A long value that could not be assembled whole must not be committed in part.
  return 1;
}

// A delete works by the key alone, but long values after its row still lie in the stream and must
// be passed to reach the next opcode.
int DownloadApplication::skip_blob_data(RPInputSyncStream& strm, VariantDataArray& data) {
  SkipBlobDomainMapper mapper(data, strm);
  return mapper.populate() != 0 && !strm.is_error() ? 0 : 6;
}

// One table being read: its operators, counts and how far it got.
struct DownloadApplication::TableRun {
  const Article& table;
  RPInputSyncStream& strm;
  DnLdPKInfo pkInfo;
  std::unique_ptr<RowOperator> insert;
  std::unique_ptr<RowOperator> remove;
  std::unique_ptr<RowOperator> removeAll;
  // The delete-all operator holds a pointer to this field, so the run must stay where it is while
  // the operator lives.
  uint32_t deleteAllCount = 0;
  uint32_t upserts = 0;
  uint32_t deletes = 0;
  // Deletes whose row was already absent; kept out of `deletes`, but part of rowsRead.
  uint32_t notFound = 0;
  // Ends the loop of readRecords. upsertRecord and deleteRecord set it first and clear it only on
  // success, so each early return stops the table.
  bool ended = false;

  uint32_t rowsRead() const { return upserts + deletes + notFound; }
};

// The whole record is consumed before it is judged: row, long values, log, conflict, statement.
// The long values must be in their connection variables before execute, since the row's slots only
// name those variables.
int DownloadApplication::upsertRecord(TableRun& run) {
  const VerbosityInfo& verbosity = _owner.Verbosity();
  SyncInfo& syncInfo = _owner.Definitions();
  run.ended = true;
  bool conflict = false;
  uint32_t blobCnt = 0;
  VariantDataArray& data = run.insert->inputColumns();
  if (const int read = read_row_data(run.strm, data, run.pkInfo, conflict, &blobCnt); read != 0) {
    return read;
  }
  std::vector<BlobPrintInfo> printInfo(verbosity.rowVal ? blobCnt : 0);
  // A row without long columns has no pieces to read after it.
  if (blobCnt != 0) {
    if (const int read = read_blob_data(run.strm, data, printInfo); read != 0) return read;
  }
  if (verbosity.rowVal) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1008, msg::kSyncUpsertRow);
    PrintDomainMapper(data, run.table, printInfo).populate();
  }
  if (conflict) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadConflict, 1110);
    return 1;
  }
  const bool executed = run.insert->execute() != 0;
  // Counts rows handed to the operator. It may hold upserts back to run them together, so a
  // failure can show on a later row or only in fini.
  ++run.upserts;
  if (!executed) {
    syncInfo.SetConflictDetected(run.insert->conflictDetected());
    if (run.insert->conflictDetected()) syncInfo.GetSyncDB()->StopRecordingCommits();
    return 1;
  }
  run.ended = false;
  return 0;
}

int DownloadApplication::deleteRecord(TableRun& run) {
  const VerbosityInfo& verbosity = _owner.Verbosity();
  SyncInfo& syncInfo = _owner.Definitions();
  run.ended = true;
  if (!run.remove) {  // a table without key has nothing to delete by
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncMalformedResponse, 1015);
    return 8;
  }
  bool conflict = false;
  VariantDataArray& data = run.remove->inputColumns();
  int read = read_row_data(run.strm, data, run.pkInfo, conflict, nullptr);
  if (read == 0) read = skip_blob_data(run.strm, data);
  if (read != 0) return read;
  if (verbosity.rowVal) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1007, msg::kSyncDeleteRow);
    PrintDomainMapper(data, run.table).populate();
  }
  if (conflict) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadConflict, 1110);
    return 1;
  }
  const bool executed = run.remove->execute() != 0;
  // Tested apart from the result of execute: a row that is already gone is what the delete wanted,
  // so the table goes on and only notFound grows.
  const bool missing = run.remove->getLastSqlError() == kSqlNotFound;
  if (!executed && !missing) {
    syncInfo.SetConflictDetected(run.remove->conflictDetected());
    syncInfo.GetSyncDB()->StopRecordingCommits();
    return 1;
  }
  if (missing) {
    ++run.notFound;
    if (verbosity.rowVal) {
      char text[SyncDB::kErrorTextSize] = {};
      run.remove->getLastSqlMsg(text, sizeof text);
      SyncOutput::OutputMsgByID(DMT_LOG, 1401, msg::kSyncSqlError, kSqlNotFound, text);
    }
  } else {
    ++run.deletes;
  }
  run.ended = false;
  return 0;
}

int DownloadApplication::deleteAllRecord(TableRun& run) {
  if (_owner.Verbosity().rowVal) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1105, msg::kSyncDeleteAllRows, run.table._tableName);
  }
  // On success `ended` stays false, so more records may follow, such as new upserts into the
  // emptied table.
  if (run.removeAll->execute() == 0) {
    run.ended = true;
    return 1;
  }
  run.deletes += run.deleteAllCount;
  return 0;
}

int DownloadApplication::endOfTable(TableRun& run) {
  SyncInfo& syncInfo = _owner.Definitions();
  const char* name = run.table._tableName;
  int result = 0;
  run.ended = true;
  if (_owner.Verbosity().rowCnt) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1012, msg::kSyncTableUpserts, run.upserts, name);
    SyncOutput::OutputMsgByID(DMT_MSG, 1013, msg::kSyncTableDeletes, run.deletes, name);
  }
  // Upserts still waiting run in fini, so the last of them can fail here. Both operators are
  // finished even when the first fails, and a conflict recorded earlier is left as it is.
  if (run.insert->fini() == 0) {
    result = 1;
    if (!syncInfo.IsConflictDetected()) {
      syncInfo.SetConflictDetected(run.insert->conflictDetected());
    }
  }
  if (run.remove && run.remove->fini() == 0) result = 1;
  setProgressText(name, run.rowsRead());
  if (result == 0 && !checkShutdown()) {
    ReportStop();
    result = 5;
  }
  return result;
}

// Reads the records up to the table's end or its first failure.
int DownloadApplication::readRecords(TableRun& run) {
  // A stream that fails under an opcode or its no-operation bytes ends the table; the caller
  // reports the stream's error.
  auto streamFailed = [&] {
    // The 0 given here is no success: read_table_data tests the stream afterwards and turns the
    // result into 6.
    _owner.LogIOError();
    if (checkShutdown()) return 0;
    ReportStop();
    return 5;
  };
  int result = 0;
  while (!run.ended) {
    uint8_t opcode = 0;
    if (run.strm.ReadChunk(&opcode, 1) != 1) return streamFailed();
    switch (opcode) {
      case kOpNoop:
        // A null target drops the bytes. `continue` passes over the check below, as no row was
        // read.
        if (run.strm.ReadChunk(nullptr, kNoopLength) != kNoopLength) return streamFailed();
        continue;
      case kOpUpsert:
        result = upsertRecord(run);
        break;
      case kOpDelete:
        result = deleteRecord(run);
        break;
      case kOpDeleteAll:
        result = deleteAllRecord(run);
        break;
      case kOpEndOfTable:
        return endOfTable(run);
      default:
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncMalformedResponse, 1015);
        return 8;
    }
    // A failed record has set `ended` and leaves through the loop's condition with its code. A
    // delete-all can jump over a multiple: from 40 rows to 160, the next check comes at 200.
    if (!run.ended && run.rowsRead() % kRowsPerCheck == 0) {
      if (!checkShutdown()) {
        ReportStop();
        return 5;
      }
      setProgressText(run.table._tableName, run.rowsRead());
    }
  }
  return result;
}

int DownloadApplication::read_table_data(const Article& table, RPInputSyncStream& strm,
                                         uint32_t& upsert_rows, uint32_t& delete_rows,
                                         uint32_t insert_width) {
  SyncDB& syncdb = *_owner.Definitions().GetSyncDB();
  const VerbosityInfo& verbosity = _owner.Verbosity();
  const bool noExecute = !_state._create_dnld_file.empty();
  const char* name = table._tableName;
  TableRun run{.table = table, .strm = strm};
  int result = 0;

  // The width is cut to 16 bits without wrapping: 70000 becomes 65535. With noExecute the records
  // are still read and counted, but not applied.
  run.insert = InsertRowOperator(
      syncdb, table, static_cast<uint16_t>(std::min<uint32_t>(insert_width, UINT16_MAX)),
      noExecute);
  if (run.insert) {
    run.insert->setInputColumnOrdering(COL_ORDER_PKEY_FIRST);
    // Waiting upserts run before any delete, so that "upsert k, delete k" leaves k deleted.
    run.remove = DeleteRowOperator(syncdb, table, noExecute, run.insert.get());
    if (run.remove) run.remove->setInputColumnOrdering(COL_ORDER_PKEY_ONLY);
    run.removeAll =
        DeleteAllRowOperator(syncdb, table, noExecute, &run.deleteAllCount, run.insert.get());
  }
  // The delete operator may be missing for a table without a key; deleteRecord refuses a delete
  // that comes for one.
  if (!run.insert || (table._pkColCnt != 0 && !run.remove) || !run.removeAll) result = 1;
  createDnLdPkInfo(table, run.pkInfo);
  if (result == 0) {
    const HookParm entries[] = {{"table name", name}};
    if (!callHook(kHookTableBegin, entries)) result = 1;
  }
  if (result == 0) result = readRecords(run);

  if ((verbosity.min || verbosity.rowCnt) && run.notFound != 0) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1094, msg::kSyncRowsNotFound, run.notFound, name);
  }
  // A stream error outranks any other code, even the 5 of a requested stop.
  if (strm.is_error()) {
    reportReadFailure();
    result = 6;
  }
  // The delete operators were given a pointer to the insert operator, so it must be the last to
  // go.
  run.removeAll.reset();
  run.remove.reset();
  run.insert.reset();
  upsert_rows = run.upserts;
  delete_rows = run.deletes;
  const HookParm entries[] = {{"table name", name},
                              {"upsert count", std::to_string(upsert_rows), true},
                              {"delete count", std::to_string(delete_rows), true}};
  // Runs for a failed table too; its own failure counts only where no earlier code would be lost.
  if (!callHook(kHookTableEnd, entries) && result == 0) result = 1;
  return result;
}

}  // namespace admintool::sync
