// The rows of scripted uploads: the upload procedures' result sets, checked, packed like rows of
// the log and written into the table data (or, when the synchronization downloads only, kept as
// keys that exclude downloaded rows).
#include <algorithm>
#include <cstring>

#include "locale/datetime/arithmetic.h"
#include "locale/datetime/date.h"
#include "locale/datetime/names.h"
#include "locale/datetime/parse.h"
#include "locale/decimal/conversions.h"
#include "messages/sync.h"
#include "sync/local/table_order.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/upload/builder/upload_builder.h"
#include "sync/upload/log_scan/encode_value.h"
#include "sync/upload/log_scan/sync_info_definitions.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kScriptBlobPiece = 32'768;
// "YYYY-MM-DD HH:NN:SS.ssssss+HH:NN" and one more character of room.
constexpr size_t kMaxZoneTimestampText = 33;
constexpr a_jdate_langstring_set kDateNames = {1, {&JDT_english_langstrings}};

// The lowest bit of sqltype marks a variable that has an indicator and is not part of the type:
// 449 and 448 are both host type 448.
uint16_t HostType(const SQLDA_VARIABLE& var) { return var.sqltype & ~uint16_t{1}; }
// A negative indicator means null. A positive one does not: writeSQLDABlobBytes takes it as the
// value's full length.
bool IsNull(const SQLDA_VARIABLE& var) { return var.sqlind != nullptr && *var.sqlind < 0; }

// Values of these domains travel apart from the row: PackValList counts them, and packRow stores
// handles for them when they are to be sent.
bool IsLongDomain(uint16_t domain) {
  return domain == DOMAIN_LONGVARCHAR || domain == DOMAIN_LONGBINARY ||
         domain == DOMAIN_LONGBITSTRING || domain == DOMAIN_ST_GEOMETRY || domain == DOMAIN_XML ||
         domain == DOMAIN_LONGNVARCHAR;
}

// The 2-byte length and bytes of host types 448, 524 and 636.
ByteView ShortForm(const SQLDA_VARIABLE& var) {
  uint16_t length = 0;
  std::memcpy(&length, var.sqldata, sizeof length);
  return {static_cast<const uint8_t*>(var.sqldata) + sizeof length, length};
}

// The long form of host types 456, 528 and 640: array length, stored length, untruncated
// length, bytes.
struct LongForm {
  ByteView stored;
  uint32_t untruncated = 0;
};
LongForm LongFormOf(const void* data) {
  uint32_t head[3];
  std::memcpy(head, data, sizeof head);
  return {{static_cast<const uint8_t*>(data) + sizeof head, head[1]}, head[2]};
}

bool IsShortForm(uint16_t type) {
  return type == DT_VARCHAR || type == DT_BINARY || type == DT_NVARCHAR;
}
bool IsLongForm(uint16_t type) {
  return type == DT_LONGVARCHAR || type == DT_LONGBINARY || type == DT_LONGNVARCHAR;
}

// A zone timestamp's text as the instant in UTC and the offset; nothing when it does not parse.
std::optional<rp_dbt_datetimeoffset> ParseZoneTimestamp(std::string_view text) {
  int offset = kNoZoneOffset;
  const auto time =
      strtotime_with_century_ex(text, a_date_order::YMD, nullptr, 50, kDateNames, &offset);
  if (!time) return std::nullopt;
  // A text without a zone is taken as UTC; the marker value must be replaced before it is used as
  // minutes below.
  if (offset == kNoZoneOffset) offset = 0;
  a_timestamp stamp = timetotimestamp(*time);
  timestamp_DATEADD(a_date_func_arg::kMinute, -offset, stamp);
  return rp_dbt_datetimeoffset{stamp.date, stamp.seconds, static_cast<int16_t>(offset)};
}

}  // namespace

void UploadBuilder::sqlDateTimeToDateTime(datetime& to, const SQLDATETIME& from) {
  to.year = from.year;
  to.month = from.month;
  to.day_of_week = from.day_of_week;
  to.day_of_year = from.day_of_year;
  to.day = from.day;
  to.hour = from.hour;
  to.minute = from.minute;
  to.second = from.second;
  to.microsecond = from.microsecond;
}

// Refuses a row before anything of it is packed: too few variables, a null in a column that does
// not allow it, a value wider than its column, or a zone timestamp that cannot be parsed. The null
// and width cases are reported with the column's name; too few variables is not reported here, as
// dumpAnOpType has already done so.
bool UploadBuilder::checkForInvalidColValues(const SQLDA& sqlda, const Article& article,
                                             uint8_t opcode) {
  const uint32_t columns = article._columnListCnt;
  const uint32_t count = opcode == kImageUpdate ? 2 * columns : columns;
  if (static_cast<uint32_t>(sqlda.sqld) < count) return false;
  for (uint32_t n = 0; n < count; ++n) {
    // The second half of an update's variables maps onto the same columns: with 3 columns,
    // variable 4 is checked against column 1.
    const Column& column = article._columnList[n % columns];
    const SQLDA_VARIABLE& var = sqlda.sqlvar[n];
    const char* name = column.GetName() != nullptr ? column.GetName() : "";
    if (IsNull(var)) {
      if (column.IsNullable()) continue;
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScriptNullValue, 1152, name);
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScriptNullColumn, 1153, name);
      return false;
    }
    const uint16_t type = HostType(var);
    const bool zone = column.GetDomainId() == DOMAIN_TIMESTAMP_ZONE;
    size_t length = 0;
    bool compared = true;
    if (type == DT_BINARY || type == DT_NVARCHAR || (type == DT_VARCHAR && !zone)) {
      length = ShortForm(var).size();
    } else if (type == DT_STRING) {
      length = std::strlen(static_cast<const char*>(var.sqldata));
    } else if (type == DT_LONGVARCHAR && !IsLongDomain(column.GetDomainId())) {
      // The untruncated length counts, so a value cut to fit the buffer is still found too long.
      length = LongFormOf(var.sqldata).untruncated;
    } else {
      compared = false;
    }
    bool too_long = compared && length > column.GetWidth();
    if (zone && type == DT_VARCHAR) {
      const ByteView text = ShortForm(var);
      // A text that does not parse would go out without its value: it is rejected as well.
      too_long = text.size() > kMaxZoneTimestampText || !ParseZoneTimestamp(AsText(text));
    }
    if (too_long) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScriptValueTooLong, 1154, name,
                                                 article.GetTableName());
      return false;
    }
  }
  return true;
}

// Turns one host variable into the bytes handed to EncodeValue, choosing by host type how to find
// the data and its length. A null is encoded before sqldata is touched. packRow comes through here
// twice for each value, once to measure and once to store, so both calls must give the same
// length.
bool UploadBuilder::encodeSQLDAValue(rp_store_info& store, const Column& column,
                                     const SQLDA_VARIABLE& var) {
  const auto domain = static_cast<a_defined_domain>(column.GetDomainId());
  const bool nullable = column.IsNullable();
  if (IsNull(var)) return EncodeValue(store, domain, nullable, true, {});
  const auto* data = static_cast<const uint8_t*>(var.sqldata);
  const auto length = static_cast<size_t>(std::max<a_sql_int32>(var.sqllen, 0));
  switch (const uint16_t type = HostType(var)) {
    case DT_DECIMAL: {
      const unsigned precision = column.GetWidth();
      const ap number =
          _pack_to_num({data, PackedSize(precision)}, precision, column.GetScale(), precision);
      return EncodeValue(store, domain, nullable, false, number.bytes());
    }
    case DT_VARCHAR:
      if (domain == DOMAIN_TIMESTAMP_ZONE) {
        const auto value = ParseZoneTimestamp(AsText(ShortForm(var)));
        if (!value) {
          store.failed = true;
          return false;
        }
        // Date, seconds and offset are copied one by one, 4 + 4 + 2 bytes, so that no padding of
        // the struct gets into the row.
        uint8_t bytes[10];
        std::memcpy(bytes, &value->date, 4);
        std::memcpy(bytes + 4, &value->seconds, 4);
        std::memcpy(bytes + 8, &value->offset, 2);
        return EncodeValue(store, domain, nullable, false, ByteView(bytes, sizeof bytes));
      }
      return EncodeValue(store, domain, nullable, false, ShortForm(var));
    case DT_TIMESTAMP_STRUCT: {
      SQLDATETIME given;
      std::memcpy(&given, data, sizeof given);
      datetime time;
      sqlDateTimeToDateTime(time, given);
      const a_timestamp stamp = timetotimestamp(time);
      uint8_t bytes[8];
      std::memcpy(bytes, &stamp.date, 4);
      std::memcpy(bytes + 4, &stamp.seconds, 4);
      return EncodeValue(store, domain, nullable, false, ByteView(bytes, sizeof bytes));
    }
    case DT_STRING:
      return EncodeValue(store, domain, nullable, false,
                         {data, std::strlen(reinterpret_cast<const char*>(data))});
    case DT_LONGVARCHAR:
    case DT_LONGBINARY:
    case DT_LONGNVARCHAR:
      return EncodeValue(store, domain, nullable, false, LongFormOf(data).stored);
    case DT_BINARY:
    case DT_NVARCHAR:
      return EncodeValue(store, domain, nullable, false, ShortForm(var));
    case DT_TINYINT: {
      // One unsigned byte becomes two: 200 is passed on as the 16-bit value 200, not as a negative
      // number.
      const uint16_t widened = data[0];
      return EncodeValue(store, domain, nullable, false,
                         ByteView(reinterpret_cast<const uint8_t*>(&widened), sizeof widened));
    }
    default:
      (void)type;
      return EncodeValue(store, domain, nullable, false, {data, length});
  }
}

// Packs one image in two passes: the primary key columns, then the rest, each in column order.
// Columns a, b, c with b as key are packed b, a, c. first_column picks the image within the result
// row: 0 for the first, the column count for the second.
bool UploadBuilder::PackValList(rp_store_info& store, const Article& article, const SQLDA& sqlda,
                                uint32_t& blob_count, std::vector<uint32_t>* handles,
                                uint32_t first_column) {
  blob_count = 0;
  for (const bool key : {true, false}) {
    for (uint32_t j = 0; j < article._columnListCnt; ++j) {
      const Column& column = article._columnList[j];
      if (column.IsPrimary() != key) continue;
      const SQLDA_VARIABLE& var = sqlda.sqlvar[first_column + j];
      if (!encodeSQLDAValue(store, column, var)) return false;
      // Handles follow the packing order and name the position in the result row: in an update of
      // 3 columns, the third column of the second image gives 3 + 2 = 5. A null long value has no
      // handle.
      if (IsLongDomain(column.GetDomainId()) && !IsNull(var)) {
        ++blob_count;
        if (handles != nullptr) handles->push_back(first_column + j);
      }
    }
  }
  return store.ok();
}

// Builds the row in _scriptRow in the form that writeUploadRow parses: header, packed values, then
// the handles of long values. An update becomes two such images back to back, the second under the
// insert opcode. The row stays valid until the next call, which clears it.
bool UploadBuilder::packRow(const Article& article, uint8_t opcode, const SQLDA& sqlda,
                            rp_length bit_bytes, bool download_check) {
  if (!checkForInvalidColValues(sqlda, article, opcode)) return false;
  const uint32_t columns = article._columnListCnt;
  const bool update = opcode == kImageUpdate;
  _scriptRow.clear();
  for (uint32_t image = 0; image < (update ? 2u : 1u); ++image) {
    const uint32_t first = image * columns;
    // Measured first, then packed into the room measured.
    rp_store_info measure;
    RPStoreInit(measure, 0, {}, nullptr, bit_bytes);
    uint32_t blobs = 0;
    if (!PackValList(measure, article, sqlda, blobs, nullptr, first)) return false;
    std::vector<uint32_t> handles;
    const size_t at = _scriptRow.size();
    const size_t packed = kImageHeaderSize + measure.len;
    // A download check sends no long values, so no handles are stored for them.
    const size_t stored_blobs = download_check ? 0 : blobs;
    // Growing the vector can move it, so views and pointers into it are taken after this line, and
    // the image is found by its index.
    _scriptRow.resize(at + packed + kBlobHandleSize * stored_blobs);
    rp_store_info store;
    RPStoreInit(store, 0, MutableByteView(_scriptRow).subspan(at + kImageHeaderSize, measure.len),
                nullptr, bit_bytes);
    // A second pass of another length would put the handles and the sizes in the header out of
    // step with the values, so it fails the row.
    if (!PackValList(store, article, sqlda, blobs, &handles, first) || store.len != measure.len) {
      return false;
    }
    for (size_t n = 0; n < stored_blobs; ++n) {
      // A scripted row's handle names the value's column in the result set.
      StoreBlobHandle(&_scriptRow[at + packed + n * kBlobHandleSize], SyncBlobHdl{handles[n], 0});
    }
    LogsyncDataHdr{image == 0 ? opcode : uint8_t{kImageInsert}, static_cast<uint32_t>(packed),
                   static_cast<uint32_t>(packed + kBlobHandleSize * stored_blobs)}
        .Store(&_scriptRow[at]);
  }
  return true;
}

// Sends one long value of the current result row, first the part already in the host variable,
// then the rest piece by piece. The zero length that ends it is written by WriteImageBlobs. False
// means that the value is missing or incomplete, possibly after some of it has gone out.
bool UploadBuilder::writeSQLDABlobBytes(const SQLDA& sqlda, uint32_t column) {
  if (column >= static_cast<uint32_t>(sqlda.sqld)) return false;
  const SQLDA_VARIABLE& var = sqlda.sqlvar[column];
  const uint16_t type = HostType(var);
  ByteView piece;
  uint64_t whole = 0;
  if (IsShortForm(type)) {
    piece = ShortForm(var);
    // A positive indicator gives the length before the value was cut. With 32000 bytes present and
    // an indicator of 50000, the loop below starts at offset 32000 and still needs 18000.
    whole = var.sqlind != nullptr && *var.sqlind > 0 ? static_cast<uint64_t>(*var.sqlind)
                                                     : piece.size();
  } else if (IsLongForm(type)) {
    const LongForm form = LongFormOf(var.sqldata);
    piece = form.stored;
    whole = form.untruncated;
  } else {
    return false;
  }
  if (writeBlobBytes(piece) != piece.size()) return false;
  uint64_t written = piece.size();
  // The rest of the value is fetched in pieces; a value that cannot be had whole fails the row.
  while (written < whole) {
    _scriptBlobBuf.resize(3 * sizeof(uint32_t) + kScriptBlobPiece);
    short indicator = 0;
    if (_owner.GetScriptBlobData(column, static_cast<uint32_t>(written), static_cast<short>(type),
                                 _scriptBlobBuf.data(), kScriptBlobPiece, &indicator) == nullptr) {
      return false;
    }
    const LongForm more = LongFormOf(_scriptBlobBuf.data());
    // An empty piece would leave the written count unchanged and the loop without end.
    if (more.stored.empty() || writeBlobBytes(more.stored) != more.stored.size()) return false;
    written += more.stored.size();
  }
  return true;
}

// Runs one upload script for a table and a publication and handles its rows one at a time. No
// script for the operation counts as success. From the hook dictionary on, ok carries the first
// failure past the later steps, so that the cleanup at the end is reached on success and failure
// alike.
bool UploadBuilder::dumpAnOpType(const Article& article, const UploadData& upload,
                                 const UploadPub& pub, uint64_t end_progress, ScriptType type,
                                 bool download_check) {
  uint8_t opcode = kImageInsert;
  const char* verb = "INSERT";
  if (type == ST_UPLD_DELETE) {
    opcode = kImageDelete;
    verb = "DELETE";
  } else if (type == ST_UPLD_UPDATE) {
    opcode = kImageUpdate;
    verb = "UPDATE";
  }
  const Script* script = _owner.GetScript(pub.pub->pub_id, article.GetTableId(), type);
  if (script == nullptr) return true;

  bool ok = _owner.CreateHookDict();
  // Kept apart from ok, which a later step may clear while the dictionary still has to be dropped.
  const bool created = ok;
  ok = ok && _owner.SetHookDictProgress(end_progress, "end progress as bigint",
                                        "end progress as timestamp");
  ok = ok && pub.subscription != nullptr &&
       _owner.SetHookDictProgress(pub.subscription->_progress, "start progress as bigint",
                                  "start progress as timestamp");
  for (uint32_t j = 0; ok && j < upload.GetPubInfoCnt(); ++j) {
    const UploadPub* each = upload.GetUploadPub(j);
    const SyssyncRow* sub = each->subscription;
    ok = _owner.SetHookDictEntry("publication_" + std::to_string(j),
                                 sub != nullptr && sub->_pubName != nullptr ? sub->_pubName : "") &&
         _owner.SetHookDictEntry("subscription_" + std::to_string(j),
                                 sub != nullptr && sub->_subName != nullptr ? sub->_subName : "");
  }
  const char* version = _owner.ScriptVersion();
  ok = ok && _owner.SetHookDictEntry("script version", version != nullptr ? version : "");
  ok = ok && _owner.SetHookDictEntry("generating download exclusion list",
                                     download_check ? "TRUE" : "FALSE");
  ok = ok && _owner.SetHookDictEntry("Tarvos user",
                                     upload.GetTVUser() != nullptr ? upload.GetTVUser() : "");

  bool opened = false;
  if (ok) {
    if (_owner.Verbosity().upload) {
      SyncOutput::OutputMsgByID(DMT_LOG, 1148, msg::kSyncScriptRuns, verb, article.GetTableName(),
                                script->_owner, script->_name);
    }
    opened = ok = _owner.OpenScriptResultSet(*script, article, type == ST_UPLD_UPDATE);
  }
  UploadStores* stores = StoresOf(upload);
  const MergeKeyShape shape = MergeKeyShapeOf(article);
  while (ok) {
    bool done = false;
    const SQLDA* row = _owner.NextScriptRow(*script, done);
    // The null test comes before done is read: the end of the rows must arrive with a non-null
    // row, or it counts as a failure.
    if (row == nullptr) {
      ok = false;
      break;
    }
    if (done) break;
    // An update's row holds the values before and after the change.
    const uint32_t needed = (opcode == kImageUpdate ? 2 : 1) * article._columnListCnt;
    if (static_cast<uint32_t>(row->sqld) < needed) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScriptColumnCount, 1145, script->_owner,
                                                 script->_name, static_cast<uint32_t>(row->sqld),
                                                 needed);
      ok = false;
      break;
    }
    if (!packRow(article, opcode, *row, article._byteCnt, download_check)) {
      ok = false;
      break;
    }
    if (download_check) {
      // The key keeps the row out of the download.
      BlobRefCounts counts;
      // Without stores the key could not be kept, so that is a failure. The entry goes in as an
      // insert whatever the operation was.
      ok = stores != nullptr &&
           stores->merge_obj().AddUpdate(nullptr, _scriptRow, kImageInsert, shape, counts, false);
    } else {
      // The result row goes along because the handles in _scriptRow point to its columns; its long
      // values must be sent before the next row is fetched.
      ok = writeUploadRow(_scriptRow, row);
    }
  }
  if (created) _owner.DropHookDict();
  if (opened) _owner.CloseScriptResultSet();
  return ok;
}

// Asks for the end progress once, then runs the insert, update and delete scripts of each table
// for each subscription that contains it. The totals stay 0 unless the whole run succeeds, when 1
// is returned.
int UploadBuilder::dumpScriptGeneratedOperations(uint32_t& inserts, uint32_t& updates,
                                                 uint32_t& deletes) {
  inserts = updates = deletes = 0;
  const UploadBuildSettings& settings = _owner.BuildSettings();
  // A download-only synchronization, and one that creates or applies a download file, has no
  // table data: the rows only keep their keys out of the download.
  const bool download_check =
      settings.download_only || settings.read_download_file || settings.create_download_file;
  UploadData* current = _owner.CurrentUpload();
  if (current == nullptr) return 0;
  uint64_t end_progress = 0;
  if (!_owner.CallUploadEndProgressHook(end_progress, download_check)) return 0;
  for (uint32_t n = 0; n < current->GetPubInfoCnt(); ++n) {
    const SyssyncRow* sub = current->GetUploadPub(n)->subscription;
    // Progress may stand still but not go back: with a subscription at 500, an end of 500 passes
    // and 499 is refused.
    if (sub != nullptr && end_progress < sub->_progress) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncEndProgressBehind, 1159,
                                                 sub->_pubName != nullptr ? sub->_pubName : "");
      return 0;
    }
  }
  _insert_cnt = _update_cnt = _delete_cnt = 0;
  _operation_cnt = 0;
  TableSortBase& sorter = _owner.TableSorter();
  for (TableSort_Table* table = sorter.GetFirstTable(); table != nullptr;
       table = sorter.GetNextTable()) {
    _art = _owner.GetArticle(table->id());
    for (uint32_t n = 0; _art != nullptr && n < current->GetPubInfoCnt(); ++n) {
      const UploadPub& pub = *current->GetUploadPub(n);
      const SyssyncRow* sub = pub.subscription;
      if (sub == nullptr || sub->_articleBits == nullptr ||
          !sub->_articleBits->IsBitSet(_art->_articleIndex)) {
        continue;
      }
      for (const ScriptType type : {ST_UPLD_INSERT, ST_UPLD_UPDATE, ST_UPLD_DELETE}) {
        if (!dumpAnOpType(*_art, *current, pub, end_progress, type, download_check)) return 0;
      }
    }
    // The 0 byte ends the table also when no script ran or the article is unknown; a download
    // check writes no table data and so no end mark.
    if (!download_check && !WriteByte(0)) return 0;
  }
  _art = nullptr;
  // The counts grow in writeUploadRow, which a download check does not call, so they are 0 then.
  inserts = _insert_cnt;
  updates = _update_cnt;
  deletes = _delete_cnt;
  // Moved forward after the last table, so a failed run leaves the old offset in place.
  current->max_log_offset = end_progress;
  return 1;
}

}  // namespace admintool::sync
