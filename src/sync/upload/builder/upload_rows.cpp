// The rows of the table-data command, written from the table stores of the current upload.
#include <algorithm>

#include "messages/sync.h"
#include "sync/local/table_order.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/upload/builder/upload_builder.h"

namespace admintool::sync {
namespace {

// The largest length that the 2-byte chunk prefix can hold.
constexpr size_t kMaxBlobChunk = 65535;
constexpr uint32_t kShutdownCheckRows = 32;

}  // namespace

// Failure is sticky: after one refused write, later calls return false without reaching the owner.
// Callers can chain writes with || and stop at the first false, and a partly sent row is not
// followed by more bytes.
bool UploadBuilder::Write(ByteView bytes) {
  if (_outputFailed) return false;
  if (!_owner.WriteTableData(bytes)) _outputFailed = true;
  return !_outputFailed;
}

// Cuts the bytes into chunks, each after its 2-byte length, high byte first. 70000 bytes go out as
// FF FF and 65535 bytes, then 11 71 and the remaining 4465. Empty input writes nothing, not even a
// length; the zero length that ends a value is the caller's to write. A result below the input
// size means that a write failed.
size_t UploadBuilder::writeBlobBytes(ByteView bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const size_t chunk = std::min(bytes.size() - written, kMaxBlobChunk);
    const uint8_t length[2] = {static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(chunk)};
    if (!Write(ByteView(length, 2)) || !Write(bytes.subspan(written, chunk))) break;
    written += chunk;
  }
  return written;
}

// Each long value of the image, from the blob store, then its zero length.
bool UploadBuilder::WriteImageBlobs(const ImageView& image, const SQLDA* sqlda) {
  SyncBlobMgr& blobs = _owner.BlobMgr();
  for (size_t n = 0; n < image.HandleCount(); ++n) {
    // With a result row at hand, the handle's page_index is a column number in that row, as
    // packRow stored it, and the blob store is not asked.
    if (sqlda != nullptr) {
      if (!writeSQLDABlobBytes(*sqlda, image.Handle(n).page_index)) {
        if (!_outputFailed) {
          SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncUploadBlobMissing, 1051);
        }
        _outputFailed = true;
        return false;
      }
      if (!WriteByte(0) || !WriteByte(0)) return false;
      continue;
    }
    // DumpBlob goes on while the callback returns the piece's own length, so 0 stops it. For an
    // empty piece both are 0, and an empty value passes as written whole.
    const int dumped = blobs.DumpBlob(image.Handle(n), [this](a_output_data& piece) {
      const ByteView bytes = AsBytes(piece.text());
      return writeBlobBytes(bytes) == bytes.size() ? static_cast<int>(piece.length) : 0;
    });
    // A value that is missing or could not be written whole must not go out cut short.
    if (dumped == 0) {
      if (!_outputFailed) {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncUploadBlobMissing, 1051);
      }
      _outputFailed = true;
      return false;
    }
    if (!WriteByte(0) || !WriteByte(0)) return false;
  }
  return true;
}

bool UploadBuilder::writeUploadRow(ByteView row, const SQLDA* sqlda) {
  ++_operation_cnt;
  // The count includes empty entries and group entries, so a long stretch without rows to send
  // still reaches the check, at the 32nd entry, the 64th and so on.
  if (_operation_cnt % kShutdownCheckRows == 0 && _owner.ShutdownRequested()) {
    ReportShutdown();
    return false;
  }
  if (row.empty()) return true;
  const uint8_t opcode = row[0];
  switch (opcode) {
    case kImageInsert:
      ++_insert_cnt;
      break;
    case kImageDelete:
      ++_delete_cnt;
      break;
    case kImageUpdate:
      ++_update_cnt;
      break;
    // Entries with these opcodes have nothing to send: they are accepted, but neither written nor
    // added to the insert, update and delete counts.
    case 0:
    case kGroupSubsetInsert:
    case kGroupSubsetUpdate:
    case kGroupSubsetDelete:
      return true;
    default:
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncBadUploadEntry, 1051,
                                                 _art != nullptr ? _art->GetTableId() : 0);
      _outputFailed = true;
      return false;
  }
  const auto images = ParseImages(row);
  // An update must hold two images and the other operations one; a mismatch is refused before a
  // byte of the row is written.
  if (!images || (opcode == kImageUpdate) != images->second.has_value()) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncBadUploadEntry, 1051,
                                               _art != nullptr ? _art->GetTableId() : 0);
    _outputFailed = true;
    return false;
  }
  if (_owner.Verbosity().rowVal) {
    logUploadRow(images->first, images->second ? &*images->second : nullptr, sqlda);
  }
  if (!WriteByte(opcode) || !Write(images->first.row)) return false;
  // A delete carries its key alone: its long values are not sent.
  if (opcode != kImageDelete && !WriteImageBlobs(images->first, sqlda)) return false;
  // The second image of an update follows as an entry of its own under the insert opcode, after
  // the first image's long values.
  if (opcode == kImageUpdate) {
    if (!WriteByte(kImageInsert) || !Write(images->second->row)) return false;
    if (!WriteImageBlobs(*images->second, sqlda)) return false;
  }
  return true;
}

// Returns the full length on every path, so the result says nothing about success;
// dumpLogScannedOperations reads _outputFailed and _shutdownReq once the store has been output.
int UploadBuilder::SyncOutputToTCPIP(a_output_data& piece) {
  const int taken = static_cast<int>(piece.length);
  if (_outputFailed || _shutdownReq) return taken;
  const bool row_entry = piece.op_type == OP_NORMAL || piece.op_type == OP_FINI ||
                         piece.op_type == OP_COMMIT ||
                         (piece.op_type == OP_SQL && piece.id != 1 && piece.id != 2);
  if (!row_entry) return taken;
  // A row may arrive in several pieces: the first empties the buffer, the others append, and the
  // last one triggers the write.
  if (!piece.was_continued) _data_buffer.Empty();
  if (!_data_buffer.Append(AsBytes(piece.text()))) {
    ReportNoMemory(_data_buffer.Data().size() + piece.length);
    _outputFailed = true;
    return taken;
  }
  if (!piece.is_continued) writeUploadRow(_data_buffer.Data());
  return taken;
}

int UploadBuilder::dumpLogScannedOperations(uint32_t& inserts, uint32_t& updates,
                                            uint32_t& deletes) {
  inserts = updates = deletes = 0;
  _operation_cnt = 0;
  const UploadBuildSettings& settings = _owner.BuildSettings();
  const bool rows = !settings.download_only && !settings.create_download_file;
  const UploadData* current = _owner.CurrentUpload();
  UploadStores* stores = current == nullptr ? nullptr : StoresOf(*current);
  TableSortBase& sorter = _owner.TableSorter();
  for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
       table = sorter.GetNextTable()) {
    const uint32_t table_id = table->id();
    _art = _owner.GetArticle(table_id);
    const char* name = _art != nullptr ? _art->GetTableName() : "";
    if (rows) {
      const VerbosityInfo& verbosity = _owner.Verbosity();
      if (verbosity.rowVal) SyncOutput::OutputMsgByID(DMT_LOG, 1035, msg::kSyncUploadTable, name);
      // These counts start afresh for each table because they are logged per table and then added
      // to the totals; _operation_cnt runs on across tables.
      _insert_cnt = _update_cnt = _delete_cnt = 0;
      if (VStore* store = stores != nullptr ? stores->FindStore(table_id) : nullptr) {
        store->filledStore();
        store->outputStore(kNoRedoPos, table_id,
                           [this](a_output_data& piece) { return SyncOutputToTCPIP(piece); });
        if (_outputFailed || _shutdownReq) return 0;
      }
      if (verbosity.rowCnt) {
        SyncOutput::OutputMsgByID(DMT_LOG, 1043, msg::kSyncUploadInserts, _insert_cnt, name);
        SyncOutput::OutputMsgByID(DMT_LOG, 1013, msg::kSyncTableDeletes, _delete_cnt, name);
        SyncOutput::OutputMsgByID(DMT_LOG, 1044, msg::kSyncUploadUpdates, _update_cnt, name);
      }
      inserts += _insert_cnt;
      updates += _update_cnt;
      deletes += _delete_cnt;
    }
    // Every table ends with a 0 byte, also when nothing of it is uploaded.
    if (!WriteByte(0)) return 0;
  }
  _art = nullptr;
  return 1;
}

}  // namespace admintool::sync
