/*
 * Writes, checks and applies two kinds of file: the download file, which carries a whole download
 * to be applied later, and the restart file, which keeps a broken download until it can be
 * continued. Both store little-endian fields without padding and share one table section, written
 * by AppendTableInfo and checked by verifyDnldTableInfo. Reading is strictly sequential: each step
 * goes on at the descriptor position that the step before it left, so the steps must run in the
 * order in which the fields were written. Handles, offsets and values read are shared through the
 * owner's DownloadState.
 */
#include "sync/download/download_files.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/failure/exit_frame.h"
#include "base/files/posix_io.h"
#include "base/paths/directories.h"
#include "locale/charset/info/charset_info.h"
#include "locale/charset/ut_locale.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/picture.h"
#include "messages/sync.h"
#include "sync/download/download_application.h"
#include "sync/download/protocol_ids.h"
#include "sync/download/sync_streams.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_output.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

namespace {

// One byte describes a column: the top bit for nullable, the next for key, the low six for the
// domain. A nullable column of domain 9 outside the key gives 0x89; a key column of domain 1 that
// is not nullable gives 0x41.
constexpr uint8_t kNullableBit = 0x80;
constexpr uint8_t kKeyBit = 0x40;
constexpr uint8_t kDomainBits = 0x3F;
// In the restart file, 4 bytes of signature, 2 of version and 4 reserved put the flag at 10; it
// takes one byte, so the header size starts at 11. Changing the first fields in
// writeRestartableDnldHeader moves both offsets.
constexpr int64_t kUpdateFlagOffset = 10;
constexpr int64_t kHeaderSizeOffset = 11;
constexpr int kTempNameAttempts = 10;

SyncError& Errors() { return *SyncError::GetSyncError(); }
void ReportShort() { Errors().GeneralErrorMsg(msg::kSyncFileShort, 1233); }
void ReportWriteFailed() { Errors().GeneralErrorMsg(msg::kSyncDownloadCopyFailed, 1231); }

// For these domains a table section holds one byte of precision and one of scale; a Column keeps
// the precision in _width.
bool HasPrecision(uint16_t domain) { return domain == DOMAIN_NUMERIC || domain == DOMAIN_DECIMAL; }

void WriteTimestamp(ByteWriter& out, const a_timestamp& time) {
  out.Write<uint32_t>(time.date);
  out.Write<uint32_t>(time.seconds);
}

// A short write counts as a failure; the remainder is not tried again.
bool WriteAll(int file, const std::vector<uint8_t>& bytes) {
  return _posix_write(file, bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size());
}

// Overwrites a field in place, for values that may be stated only after other bytes have reached
// the disk.
bool Rewrite(int file, int64_t offset, const void* bytes, size_t length) {
  return _posix_pwrite(file, bytes, length, offset) == static_cast<int64_t>(length);
}

std::string TimeText(const a_timestamp& time) {
  char text[64];
  const size_t length = timetostring_ex(timestamptotime(time), {text, sizeof text},
                                        "YYYY-MM-DD HH:NN:SS.Ssssss", OSJDate.names(), nullptr);
  return {text, length};
}

// The counterpart of storeNextLastDownloadTime: it brings a time from the definitions into the
// form that the files use, so that the two can be compared.
a_timestamp AsTimestamp(const SQLDATETIME& time) {
  return timetotimestamp(std::bit_cast<datetime>(time));
}

// Gives -1, 0 or 1. The date decides first; the seconds count only within the same date.
int Compare(const a_timestamp& a, const a_timestamp& b) {
  if (a.date != b.date) return a.date < b.date ? -1 : 1;
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  return 0;
}

// Reads a file field by field; every length is checked against what the file still holds, so
// that no damaged length makes a read run past the end or allocate for it.
class FileFields {
 public:
  // Starts at the descriptor's present position, so a new reader can go on where another stopped.
  // If the length or the position cannot be had, nothing counts as left and the first number read
  // fails.
  explicit FileFields(int fd) : fd_(fd) {
    const int64_t length = _posix_filelength(fd);
    const int64_t at = _posix_tell(fd);
    left_ = length >= 0 && at >= 0 && at <= length ? static_cast<uint64_t>(length - at) : 0;
  }

  bool Bytes(void* to, size_t n) {
    // The first failure sticks: once ok_ is false, later fields fail without touching the file.
    if (!ok_ || n > left_ || _posix_read(fd_, to, n) != static_cast<int64_t>(n)) return fail();
    left_ -= n;
    return true;
  }
  template <typename T>
  bool Number(T* value) {
    uint8_t bytes[sizeof(T)];
    if (!Bytes(bytes, sizeof bytes)) return false;
    *value = LoadLittle<T>(bytes);
    return true;
  }
  template <typename Length>
  bool Text(std::string* text) {
    // The template type sets the width of the length prefix. The length is checked before the
    // string grows: a damaged 4,000,000,000 with 200 bytes left in the file is refused without
    // allocating.
    Length length = 0;
    if (!Number(&length)) return false;
    if (length > left_) return fail();
    text->assign(length, '\0');
    return Bytes(text->data(), length);
  }
  bool Timestamp(a_timestamp* time) { return Number(&time->date) && Number(&time->seconds); }
  bool ok() const { return ok_; }
  uint64_t left() const { return left_; }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }

  int fd_;
  uint64_t left_ = 0;
  bool ok_ = true;
};

// The order counts. The restart file's list is compared as one string, so a,b and b,a are
// different lists even though they name the same publications.
std::string PubList(std::span<SyssyncRow* const> subscriptions) {
  std::string list;
  for (const SyssyncRow* sub : subscriptions) {
    if (!list.empty()) list += ',';
    if (sub != nullptr && sub->_pubName != nullptr) list += sub->_pubName;
  }
  return list;
}

// verifyDnldTableInfo reads this layout back, so the two must change together. After the table
// count, a table named ab with one numeric column takes 2 + 2 bytes for the name, 2 for the column
// count, 1 for the flags and 2 for precision and scale, 9 in all. The walk uses the order's own
// cursor, so it must not run inside another walk of the same order.
bool AppendTableInfo(ByteWriter& out, TableSortBase& order) {
  out.Write<uint16_t>(static_cast<uint16_t>(order.table_count()));
  for (TableSort_Table* node = order.GetFirstTable(); node != nullptr;
       node = order.GetNextTable()) {
    const auto& table = static_cast<const Article&>(*node->_article);
    const std::string_view name = table._tableName;
    // Both numbers are stored in 16 bits. A cut length would make the reader lose its place, so
    // the section is refused instead.
    if (name.size() > UINT16_MAX || table._columnListCnt > UINT16_MAX) return false;
    out.Write<uint16_t>(static_cast<uint16_t>(name.size()));
    out.WriteText(name);
    out.Write<uint16_t>(static_cast<uint16_t>(table._columnListCnt));
    for (uint32_t i = 0; i < table._columnListCnt; ++i) {
      const Column& column = table._columnList[i];
      uint8_t flags = column._domainId & kDomainBits;
      if (column.IsNullable()) flags |= kNullableBit;
      if (column.IsPrimary()) flags |= kKeyBit;
      out.Write<uint8_t>(flags);
      if (IsSizedDomain(column._domainId)) {
        out.Write<uint16_t>(static_cast<uint16_t>(column._width));
      } else if (HasPrecision(column._domainId)) {
        out.Write<uint8_t>(static_cast<uint8_t>(column._width));
        out.Write<uint8_t>(static_cast<uint8_t>(column._scale));
      }
    }
  }
  return true;
}

}  // namespace

DownloadFiles::DownloadFiles(DownloadOwner& owner) : _owner(owner), _state(owner.Download()) {}

// ---- Download files ----

int DownloadFiles::writePubList(int file) {
  // The 4-byte length before the text is what SyncReadDnldFilePubs expects directly after the
  // version.
  const std::string list = PubList(_owner.UploadSubscriptions());
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Write<uint32_t>(static_cast<uint32_t>(list.size()));
  out.WriteText(list);
  return WriteAll(file, bytes) ? 0 : 1;
}

int DownloadFiles::writeTableInfoToFile(int file) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  return AppendTableInfo(out, _owner.TableOrder()) && WriteAll(file, bytes) ? 0 : 1;
}

// Writes the fields in the order in which SyncReadDnldFilePubs and then syncVerifyDnldFileHdr read
// them. Once a part fails, `ok` stays false and the parts after it are skipped, so one message at
// the end covers them all. The caller, doSyncDownLoad, deletes the file when this gives 1.
int DownloadFiles::syncWriteDnldFileHeader(int file, const SyncDownloadInfo& info) {
  SyncInfo& syncInfo = _owner.Definitions();
  const DnldFileInfo& times = _state._dnld_file;
  const size_t subscriptions = _owner.UploadSubscriptions().size();
  std::vector<uint8_t> head;
  ByteWriter out(head);
  out.Write<uint32_t>(kDnldFileSignature);
  out.Write<uint16_t>(kDnldFileVersion);
  bool ok = WriteAll(file, head) && writePubList(file) == 0;
  // `out` writes into `head`, so emptying the vector starts the next part with the same writer.
  head.clear();
  const CharsetInfo* charset = syncInfo.GetDBCharsetInfo();
  out.Write<uint32_t>(info.dnld_gen_num ? kDnldFileSetsGenNum : 0);
  out.Write<int32_t>(charset != nullptr ? charset->product_cid() : CharsetInfo::kNoCid);
  out.Write<uint16_t>(syncInfo.GetCalculatedTimestampPrecision());
  ok = ok && WriteAll(file, head) && writeTableInfoToFile(file) == 0;
  head.clear();
  // One generation number for each subscription, or the file could not be read back.
  ok = ok && info.dnld_file_extra.size() <= UINT16_MAX && times._gen_num.size() == subscriptions;
  if (ok) {
    out.Write<uint16_t>(static_cast<uint16_t>(info.dnld_file_extra.size()));
    out.WriteText(info.dnld_file_extra);
    for (const int32_t gen : times._gen_num) out.Write<int32_t>(gen);
    WriteTimestamp(out, times.last_upld_time);
    WriteTimestamp(out, times.last_dnld_time);
    WriteTimestamp(out, times.next_last_dnld_time);
    ok = WriteAll(file, head);
  }
  if (ok) return 0;
  ReportWriteFailed();
  return 1;
}

// The handle becomes -1, so a second call does nothing and several paths may close the file in
// turn.
void DownloadFiles::closeDnldFile() {
  if (_state._dnld_fhdl >= 0) _posix_close(_state._dnld_fhdl);
  _state._dnld_fhdl = -1;
}

// Gives 1 for success and 0 for failure, the reverse of syncVerifyDnldFileHdr.
// SyncReadDnldFilePubs must have opened the file first: the header check goes on at the position
// it left, and the stream then takes the bytes after the header.
int DownloadFiles::applyFileBasedDownload(TableSortDummy& order, const SyncDownloadInfo& info) {
  SyncDB& syncdb = *_owner.Definitions().GetSyncDB();
  if (!_owner.PrepareFileApplication() || syncVerifyDnldFileHdr(order) != 0) {
    closeDnldFile();
    return 0;
  }
  auto strm = std::make_unique<FileBasedSyncStream>(_state._dnld_fhdl);
  if (strm->Init() != 0) {
    closeDnldFile();
    return 0;
  }
  // The state only borrows the stream, which this method owns; the pointer is cleared below before
  // `strm` is destroyed.
  _state._rpSyncStream = strm.get();
  _state._read_dnld_file = true;
  int result = 1;
  // The download's own changes are not to be uploaded again.
  if (syncdb.PushSetFiltering(true)) {
    // The exit frame's routine finds the owner in thisptr, and `info` is const, so a copy carries
    // it.
    SyncDownloadInfo frame = info;
    frame.thisptr = &_owner;
    result = DownloadApplication::RunInExitFrame(frame);
    // PopFiltering stands first in the condition so that it runs whatever the result was. Its
    // failure turns only kDownloadCommitted into 1 and leaves an earlier failure code alone.
    if (!syncdb.PopFiltering() && result == kDownloadCommitted) result = 1;
  }
  if (result == kDownloadCommitted) result = 0;
  // The frame brings back no more than a code for the lack of memory, so it is reported here. The
  // SQLCODE is set only when no earlier error stands in it.
  if (result == kOutOfMemoryStatus) {
    if (syncdb.GetLastSqlcode() == 0) syncdb.SetLastSqlcode(-86);
    Errors().GeneralErrorMsg(msg::kSyncOutOfMemory, 1394);
  }
  _state._rpSyncStream = nullptr;
  _state._read_dnld_file = false;
  closeDnldFile();
  return result == 0 ? 1 : 0;
}

// Gives 0 for success, with the file left open directly after the publication list for
// syncVerifyDnldFileHdr. On failure the file is closed again.
int DownloadFiles::SyncReadDnldFilePubs(const char* fname) {
  const bool verbose = _owner.Verbosity().download;
  SyncOutput::OutputMsgByID(DMT_MSG, 1268, msg::kSyncReadingDownloadFile, fname);
  closeDnldFile();
  _state._dnld_file_name = fname;
  _state._dnld_fhdl = _posix_open(fname, O_RDONLY);
  if (_state._dnld_fhdl < 0) {
    Errors().GeneralErrorMsg(msg::kSyncDownloadFileOpenFailed, 1232, fname);
    return 1;
  }
  FileFields in(_state._dnld_fhdl);
  uint32_t signature = 0;
  uint16_t version = 0;
  int result = 1;
  if (!in.Number(&signature)) {
    ReportShort();
  } else if (signature != kDnldFileSignature) {
    Errors().GeneralErrorMsg(msg::kSyncFileNotDownloadFile, 1234);
  } else if (!in.Number(&version)) {
    ReportShort();
  } else {
    _state._dnld_file.file_ver = version;
    if (verbose) SyncOutput::OutputMsgByID(DMT_MSG, 1263, msg::kSyncDownloadFileVersion, version);
    // Refused before the publication list is read, because the layout of a later version cannot be
    // known here.
    if (version >= 2) {
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileNewer, 1235);
    } else if (!in.Text<uint32_t>(&_state._dnld_file.publist)) {
      ReportShort();
    } else {
      if (verbose) {
        SyncOutput::OutputMsgByID(DMT_MSG, 1271, msg::kSyncDownloadFilePublications,
                                  _state._dnld_file.publist);
      }
      result = 0;
    }
  }
  if (result != 0) closeDnldFile();
  return result;
}

// Continues directly behind the publication list, so it can run only once for each opening of the
// file. Each field is compared as soon as it is read, and the tables are placed in `order` on the
// way; `order` is therefore of use only when this gives 0.
int DownloadFiles::syncVerifyDnldFileHdr(TableSortDummy& order) {
  const bool verbose = _owner.Verbosity().download;
  SyncInfo& syncInfo = _owner.Definitions();
  DnldFileInfo& file = _state._dnld_file;
  if (verbose) SyncOutput::OutputMsgByID(DMT_MSG, 1265, msg::kSyncCheckingDownloadFile);
  if (_state._dnld_fhdl < 0) {
    ReportShort();
    return 1;
  }
  FileFields in(_state._dnld_fhdl);
  uint32_t flags = 0;
  int32_t charsetId = 0;
  uint16_t precision = 0;
  if (!in.Number(&flags)) {
    ReportShort();
    return 1;
  }
  // The lowest flag bit refuses the file. Apart from it only kDnldFileSetsGenNum is looked at;
  // other bits pass without effect.
  if ((flags & 1) != 0) {
    Errors().GeneralErrorMsg(msg::kSyncDownloadFileFlags, 1237);
    return 1;
  }
  file.set_gen_num = (flags & kDnldFileSetsGenNum) != 0;
  if (!in.Number(&charsetId)) {
    ReportShort();
    return 1;
  }
  const CharsetInfo* local = syncInfo.GetDBCharsetInfo();
  // The writer also stores kNoCid when it has no charset information, so two databases without it
  // count as equal.
  const int32_t localId = local != nullptr ? local->product_cid() : CharsetInfo::kNoCid;
  if (charsetId != localId) {
    const CharsetInfo* theirs = UTLocale::GetCharsetInfoFromProductCID(charsetId);
    Errors().GeneralErrorMsg(msg::kSyncDownloadFileCharset, 1238,
                             theirs != nullptr ? theirs->orv_label() : "", charsetId,
                             local != nullptr ? local->orv_label() : "", localId);
    return 1;
  }
  if (verbose) SyncOutput::OutputMsgByID(DMT_MSG, 1269, msg::kSyncDownloadFileCharsetSame);
  if (!in.Number(&precision)) {
    ReportShort();
    return 1;
  }
  if (precision != syncInfo.GetCalculatedTimestampPrecision()) {
    Errors().GeneralErrorMsg(msg::kSyncDownloadFilePrecision, 1239, precision,
                             syncInfo.GetCalculatedTimestampPrecision());
    return 1;
  }
  if (DownloadApplication(_owner).verifyDnldTableInfo(_state._dnld_fhdl, order) != 0) return 1;
  // The table check moved the descriptor with a reader of its own, so what `in` counts as left is
  // out of date. A new reader measures again from the present position.
  FileFields rest(_state._dnld_fhdl);
  const std::span<SyssyncRow* const> subscriptions = _owner.UploadSubscriptions();
  if (!rest.Text<uint16_t>(&file.user_extra)) {
    ReportShort();
    return 1;
  }
  // The file holds no count of these numbers; one is read for each subscription. If a file written
  // for 2 were read for 3, the third number would be the date of last_upld_time, and the fields
  // after it would be read 4 bytes too late. That is why the writer insists on equal counts.
  file._gen_num.assign(subscriptions.size(), 0);
  file._pub_cnt = static_cast<uint32_t>(subscriptions.size());
  for (size_t i = 0; i < subscriptions.size(); ++i) {
    if (!rest.Number(&file._gen_num[i])) {
      ReportShort();
      return 1;
    }
    if (verbose && subscriptions[i] != nullptr) {
      SyncOutput::OutputMsgByID(DMT_MSG, 1211, msg::kSyncDownloadFileGeneration,
                                ShownName(*subscriptions[i]), file._gen_num[i]);
    }
  }
  if (!rest.Timestamp(&file.last_upld_time) || !rest.Timestamp(&file.last_dnld_time) ||
      !rest.Timestamp(&file.next_last_dnld_time)) {
    ReportShort();
    return 1;
  }
  if (verbose) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1267, msg::kSyncDownloadFileLastUpload,
                              TimeText(file.last_upld_time));
    SyncOutput::OutputMsgByID(DMT_MSG, 1272, msg::kSyncDownloadFileLastDownload,
                              TimeText(file.last_dnld_time));
    SyncOutput::OutputMsgByID(DMT_MSG, 1266, msg::kSyncDownloadFileTime,
                              TimeText(file.next_last_dnld_time));
  }
  return 0;
}

// Each subscription's last download time must lie between last_dnld_time and next_last_dnld_time,
// both included. For a file that reaches from 10:00 to 12:00, a subscription at 09:00 would miss
// an hour of changes and one at 13:00 is already past the file, while 10:00, 11:00 and 12:00 are
// accepted. Gives 0 when the file may be applied.
int DownloadFiles::isOkToApplyDnldFile() {
  const DnldFileInfo& file = _state._dnld_file;
  const std::span<SyssyncRow* const> subscriptions = _owner.UploadSubscriptions();
  const SyssyncRow* differing = nullptr;
  size_t differingIndex = 0;
  for (size_t i = 0; i < subscriptions.size(); ++i) {
    const SyssyncRow* sub = subscriptions[i];
    if (sub == nullptr || !sub->IsSubscription()) {
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileNoSubscription, 1210,
                               sub != nullptr && sub->_pubName != nullptr ? sub->_pubName : "");
      return 1;
    }
    // The publication's name stands in for a subscription that has none.
    const char* subName = sub->_subName != nullptr ? sub->_subName : sub->_pubName;
    const a_timestamp ldt = AsTimestamp(sub->_lastDownloadTime);
    if (Compare(ldt, file.next_last_dnld_time) > 0) {
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileLaterDownload, 1206, subName, TimeText(ldt),
                               TimeText(file.next_last_dnld_time));
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileTooOld, 1257);
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileStaleSubscription, 1207, subName);
      return 1;
    }
    if (Compare(ldt, file.last_dnld_time) < 0) {
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileGap, 1252);
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileBasedOn, 1253, TimeText(file.last_dnld_time));
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileSubscriptionAt, 1254, sub->_pubName,
                               TimeText(ldt));
      Errors().GeneralErrorMsg(msg::kSyncDownloadFileMissing, 1255);
      return 1;
    }
    // A difference is only remembered, because ValidateDownloadFile may still waive it through
    // checkGenNum. If several differ, the last one is reported. A file that sets the generation
    // numbers is not compared with them.
    if (!file.set_gen_num && i < file._gen_num.size() && file._gen_num[i] != sub->_generationNum) {
      differing = sub;
      differingIndex = i;
    }
  }
  if (!_owner.CheckLastUploadTime(file.last_upld_time)) return 1;
  // Starts as false, so the file is applied only if ValidateDownloadFile expressly allows it.
  bool apply = false;
  bool checkGenNum = true;
  if (!_owner.ValidateDownloadFile(file, &apply, &checkGenNum)) return 1;
  if (!apply) {
    Errors().GeneralErrorMsg(msg::kSyncDownloadFileNotApplied, 1259);
    return 1;
  }
  // Reached only when the times fit and the validation agreed; a remembered difference now refuses
  // the file unless the check was waived.
  if (!checkGenNum || differing == nullptr) return 0;
  Errors().GeneralErrorMsg(msg::kSyncDownloadFileGenerations, 1256, file._gen_num[differingIndex],
                           differing->_pubName, differing->_generationNum);
  return 1;
}

// Serves the download file and the restart file alike. On success the descriptor stands directly
// behind the table section, where both callers go on with a new reader. The first difference ends
// the check with its own message.
int DownloadApplication::verifyDnldTableInfo(int fhdl, TableSortDummy& order) {
  const bool verbose = _owner.Verbosity().download;
  HubReport report;
  FileFields in(fhdl);
  uint16_t tableCount = 0;
  if (!in.Number(&tableCount)) {
    ReportShort();
    return 1;
  }
  if (tableCount != order.table_count()) {
    Errors().GeneralErrorMsg(msg::kSyncDownloadTableCount, 1240, tableCount, order.table_count());
    return 1;
  }
  // Placing is bracketed: StartTableOrder, then AddTable for each table of the file, then
  // EndTableOrder, which can still refuse the order after each table has matched.
  order.StartTableOrder();
  for (uint16_t t = 0; t < tableCount; ++t) {
    std::string name;
    uint16_t columnCount = 0;
    if (!in.Text<uint16_t>(&name)) {
      ReportShort();
      return 1;
    }
    if (verbose) SyncOutput::OutputMsgByID(DMT_MSG, 1270, msg::kSyncFileTable, name);
    const TableArticle* placed = order.AddTable(name, report);
    if (placed == nullptr) return 1;
    const auto& table = static_cast<const Article&>(*placed);
    if (!in.Number(&columnCount)) {
      ReportShort();
      return 1;
    }
    if (columnCount != table._columnListCnt) {
      Errors().GeneralErrorMsg(msg::kSyncFileColumnCount, 1241, columnCount, name,
                               table._columnListCnt);
      return 1;
    }
    // Columns are compared by position. The file holds no column names, so the names in the
    // messages are those of the local table.
    for (uint32_t i = 0; i < columnCount; ++i) {
      const Column& column = table._columnList[i];
      const char* cname = column._columnName;
      uint8_t flags = 0;
      if (!in.Number(&flags)) {
        ReportShort();
        return 1;
      }
      const bool nullable = (flags & kNullableBit) != 0;
      const bool key = (flags & kKeyBit) != 0;
      const uint16_t domain = flags & kDomainBits;
      if (column.IsNullable() && !nullable) {
        Errors().GeneralErrorMsg(msg::kSyncFileColumnNullable, 1243, cname, name);
        return 1;
      }
      if (!column.IsNullable() && nullable) {
        Errors().GeneralErrorMsg(msg::kSyncFileColumnNotNullable, 1242, cname, name);
        return 1;
      }
      if (column.IsPrimary() && !key) {
        Errors().GeneralErrorMsg(msg::kSyncFileColumnKey, 1245, cname, name);
        return 1;
      }
      if (!column.IsPrimary() && key) {
        Errors().GeneralErrorMsg(msg::kSyncFileColumnNotKey, 1244, cname, name);
        return 1;
      }
      // The domains must agree before reading goes on, because the domain decides whether a width,
      // a precision with scale, or nothing follows in the file.
      if (domain != column._domainId) {
        Errors().GeneralErrorMsg(msg::kSyncFileColumnDomain, 1246, cname, name);
        Errors().GeneralErrorMsg(msg::kSyncFileDomains, 1247, column._domainId, domain);
        return 1;
      }
      if (IsSizedDomain(domain)) {
        uint16_t width = 0;
        if (!in.Number(&width)) {
          ReportShort();
          return 1;
        }
        if (width != column._width) {
          Errors().GeneralErrorMsg(msg::kSyncFileColumnWidth, 1251, cname, name, column._width,
                                   width);
          return 1;
        }
      } else if (HasPrecision(domain)) {
        uint8_t precision = 0;
        uint8_t scale = 0;
        if (!in.Number(&precision) || !in.Number(&scale)) {
          ReportShort();
          return 1;
        }
        // Cut to one byte just as AppendTableInfo cuts them, so that equal columns compare equal.
        const auto localPrecision = static_cast<uint8_t>(column._width);
        const auto localScale = static_cast<uint8_t>(column._scale);
        if (precision != localPrecision || scale != localScale) {
          Errors().GeneralErrorMsg(msg::kSyncFileColumnPrecision, 1248, cname, name);
          Errors().GeneralErrorMsg(msg::kSyncFileLocalPrecision, 1249, localPrecision, localScale);
          Errors().GeneralErrorMsg(msg::kSyncFilePrecision, 1250, precision, scale);
          return 1;
        }
      }
    }
  }
  return order.EndTableOrder(report) ? 0 : 1;
}

// ---- The restartable download ----

int DownloadFiles::closeRestartFile() {
  // The whole record is reset, so that no offset of this file is used with the next one. The
  // result of the close is passed on because a write error can show as late as that.
  RestartableDnldFileInfo& finfo = _state._restart_finfo;
  const int closed = finfo.fhdl >= 0 ? _posix_close(finfo.fhdl) : 0;
  finfo = {};
  return closed;
}

// Gives 0 when the file can be continued later. A download that was itself continued extends its
// restart file, whose name is already recorded; otherwise a new file is created and its name
// recorded.
int DownloadFiles::writeRestartableDownload() {
  if (!_state._bufferDownload) {
    Errors().GeneralErrorMsg(msg::kSyncRestartNeedsBuffering, 1133);
    return 1;
  }
  if (_state._sendDownloadACK) {
    Errors().GeneralErrorMsg(msg::kSyncContinueAcknowledged, 1135);
    return 1;
  }
  RestartableDnldFileInfo& finfo = _state._restart_finfo;
  if (_state._continue_download && finfo.fhdl >= 0) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1128, msg::kSyncRestartExtending);
    const uint8_t updating = 1;
    // The mark must be on disk before the first new byte: one fsync settles what was written
    // earlier, the other the mark itself. If the run is cut off while appending,
    // verifyRestartableDnldHdr finds the 1 and refuses the file. The seek makes the new bytes
    // follow the old ones.
    if (_posix_fsync(finfo.fhdl) != 0 ||
        !Rewrite(finfo.fhdl, finfo._fileLockOffset, &updating, 1) ||
        _posix_fsync(finfo.fhdl) != 0 || _posix_lseek(finfo.fhdl, 0, SEEK_END) < 0) {
      ReportWriteFailed();
      return 1;
    }
    if (updateRestartableDnldFile() == 0) return 1;
  } else {
    std::string name;
    int fd = -1;
    // O_EXCL makes the open fail when the name exists, so no other file is overwritten. At most
    // ten names are tried, and an empty name uses up an attempt as well.
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
      name = GetTempFilename();
      if (name.empty()) continue;
      SyncOutput::OutputMsgByID(DMT_MSG, 1120, msg::kSyncRestartFile, name);
      fd = _posix_open(name, O_RDWR | O_CREAT | O_EXCL | O_TRUNC, 0600);
    }
    if (fd < 0) {
      Errors().GeneralErrorMsg(msg::kSyncRestartFileFailed, 1138, name);
      return 1;
    }
    finfo = {.fhdl = fd};
    // The order of the conditions matters: the name is recorded only after header and data are
    // complete, so the definitions are not pointed at a half-written file.
    const bool written =
        writeRestartableDnldHeader() == 0 && updateRestartableDnldFile() == 1 &&
        _owner.Definitions().SetRestartableDnldState(_owner.RemoteUser(), name.c_str());
    // The file is closed whether or not the writing succeeded, and a failed close counts as a
    // failed write.
    const bool closed = closeRestartFile() == 0;
    if (!written || !closed) {
      // A file that cannot be continued is no use to anyone.
      _posix_unlink(name);
      return 1;
    }
  }
  _state._download_to_continue = true;
  return 0;
}

int DownloadFiles::writeRestartableDnldHeader() {
  RestartableDnldFileInfo& finfo = _state._restart_finfo;
  const std::vector<PendingResponse> pending = _owner.PendingResponses();
  const std::string list = PubList(_owner.UploadSubscriptions());
  const char* version = _owner.ScriptVersion();
  const std::string_view scriptVersion = version != nullptr ? version : "";
  const std::vector<uint8_t>& reconnect = _state._reconnect_id;
  // Checked before a byte is written, because the count is stored in one byte and the two lengths
  // in two bytes each; a cut value would shift what the reader takes for the fields behind it.
  if (pending.size() > kMaxPendingResponses || reconnect.size() > kMaxReconnectIdLen ||
      scriptVersion.size() > UINT16_MAX) {
    ReportWriteFailed();
    return 1;
  }
  std::vector<uint8_t> head;
  ByteWriter out(head);
  out.Write<uint32_t>(kRestartFileSignature);
  out.Write<uint16_t>(kRestartFileVersion);
  // Reserved: verifyRestartableDnldHdr reads these 4 bytes and does not look at them.
  out.Write<uint32_t>(0);
  // Marked as being written until the first update completes it.
  out.Write<uint8_t>(1);
  // Room for the size of the header, which is known only at the end and is written over this 0.
  out.Write<uint32_t>(0);
  out.Write<uint32_t>(static_cast<uint32_t>(list.size()));
  out.WriteText(list);
  out.Write<uint16_t>(static_cast<uint16_t>(scriptVersion.size()));
  out.WriteText(scriptVersion);
  if (!AppendTableInfo(out, _owner.TableOrder())) {
    ReportWriteFailed();
    return 1;
  }
  out.Write<uint16_t>(static_cast<uint16_t>(reconnect.size()));
  out.WriteBytes(reconnect);
  WriteTimestamp(out, _state._dnld_file.next_last_dnld_time);
  out.Write<uint8_t>(static_cast<uint8_t>(pending.size()));
  // The position in `head` is also the offset in the file, because the head is written in one
  // piece at the start of an empty file. The first download command sets it. If it is still -1 at
  // the end, the header is refused, as there would be no place for the resume point.
  int64_t chunkOffset = -1;
  for (const PendingResponse& entry : pending) {
    out.Write<uint16_t>(entry.handle);
    out.Write<uint16_t>(entry.command);
    out.Write<uint8_t>(entry.always_call ? 1 : 0);
    out.Write<uint8_t>(entry.handler);
    if (entry.command == TVCMD_DO_GENERATE_DOWNLOAD) {
      if (chunkOffset < 0) chunkOffset = static_cast<int64_t>(out.position());
      // Room for the resume point, 4 bytes for the next chunk and 2 for the bytes received;
      // updateRestartableDnldFile fills it in.
      out.Write<uint32_t>(0);
      out.Write<uint16_t>(0);
    }
  }
  const auto size = static_cast<uint32_t>(head.size());
  bool ok = chunkOffset >= 0 && WriteAll(finfo.fhdl, head) && _posix_fsync(finfo.fhdl) == 0;
  uint8_t sizeBytes[4];
  StoreLittle(sizeBytes, size);
  // The size is stated only after the head itself has been synced. The seek to the end then lets
  // the downloaded bytes follow the header.
  ok = ok && Rewrite(finfo.fhdl, kHeaderSizeOffset, sizeBytes, sizeof sizeBytes) &&
       _posix_fsync(finfo.fhdl) == 0 && _posix_lseek(finfo.fhdl, 0, SEEK_END) >= 0;
  if (!ok) {
    ReportWriteFailed();
    return 1;
  }
  finfo._fileLockOffset = kUpdateFlagOffset;
  finfo._hdrSizeOffset = kHeaderSizeOffset;
  finfo._dnldChunkOffset = chunkOffset;
  return 0;
}

// Gives 1 for success and 0 for failure, the reverse of writeRestartableDnldHeader. The file must
// be positioned at its end, which both callers' paths have seen to.
int DownloadFiles::updateRestartableDnldFile() {
  RestartableDnldFileInfo& finfo = _state._restart_finfo;
  RPInputSyncStream* strm = _state._rpSyncStream;
  if (strm == nullptr || finfo.fhdl < 0 || finfo._dnldChunkOffset < 0) return 0;
  uint8_t resume[6];
  // For example, chunk 7 with 300 bytes received becomes 07 00 00 00 2C 01.
  StoreLittle(resume, _owner.RestartChunkIndex());
  StoreLittle(resume + 4, _owner.RestartByteCount());
  const uint8_t consistent = 0;
  // Data and resume point are synced before the mark is cleared. The other way round, a run cut
  // off in between could leave a file that looks complete but lacks data or carries an old resume
  // point.
  const bool ok = strm->WriteRestartableDnldFile(finfo.fhdl) &&
                  Rewrite(finfo.fhdl, finfo._dnldChunkOffset, resume, sizeof resume) &&
                  _posix_fsync(finfo.fhdl) == 0 &&
                  Rewrite(finfo.fhdl, finfo._fileLockOffset, &consistent, 1) &&
                  _posix_fsync(finfo.fhdl) == 0;
  if (!ok) ReportWriteFailed();
  return ok ? 1 : 0;
}

// Gives 0 with the position at the table section. The file is opened for writing too, because a
// continued download that breaks off again extends it. A refusal also drops the file and its
// recorded name, so the next run does not meet it again. `hdrSize` is set only on success.
int DownloadFiles::verifyRestartableDnldHdr(const char* fname, uint64_t* hdrSize) {
  const char* user = _owner.RemoteUser();
  RestartableDnldFileInfo& finfo = _state._restart_finfo;
  closeRestartFile();
  const int fd = _posix_open(fname, O_RDWR);
  if (fd < 0) {
    Errors().GeneralErrorMsg(msg::kSyncRestartOpenFailed, 1123, fname, user);
    removeRestartableDnldState();
    return 1;
  }
  finfo.fhdl = fd;
  FileFields in(fd);
  const int64_t length = _posix_filelength(fd);
  uint32_t signature = 0;
  uint16_t version = 0;
  uint32_t reserved = 0;
  uint8_t updating = 0;
  uint32_t size = 0;
  bool refused = true;
  if (!in.Number(&signature)) {
    ReportShort();
  } else if (signature != kRestartFileSignature) {
    Errors().GeneralErrorMsg(msg::kSyncRestartNotRestartFile, 1124, fname, user);
  } else if (!in.Number(&version)) {
    ReportShort();
  } else if (version > kRestartFileVersion) {
    Errors().GeneralErrorMsg(msg::kSyncRestartNewer, 1125);
  } else if (!in.Number(&reserved) || !in.Number(&updating)) {
    ReportShort();
  } else if (updating != 0) {
    Errors().GeneralErrorMsg(msg::kSyncRestartCut, 1307, fname, user);
  } else if (!in.Number(&size) || static_cast<int64_t>(size) > length) {
    ReportShort();
  } else {
    std::string list;
    std::string scriptVersion;
    // A missing script version was written as an empty text, so null is compared as one.
    const char* ours = _owner.ScriptVersion();
    if (!in.Text<uint32_t>(&list) || !in.Text<uint16_t>(&scriptVersion)) {
      ReportShort();
    } else if (list != PubList(_owner.UploadSubscriptions())) {
      Errors().GeneralErrorMsg(msg::kSyncRestartOtherPublications, 1127, fname, user);
    } else if (scriptVersion != (ours != nullptr ? ours : "")) {
      Errors().GeneralErrorMsg(msg::kSyncRestartOtherScriptVersion, 1126);
    } else {
      refused = false;
    }
  }
  if (refused) {
    closeRestartFile();
    removeRestartableDnldState();
    return 1;
  }
  finfo._fileLockOffset = kUpdateFlagOffset;
  finfo._hdrSizeOffset = kHeaderSizeOffset;
  *hdrSize = size;
  return 0;
}

// Gives 1 for success and 0 for failure. The responses are kept in file order, and entries left
// from an earlier call are dropped first.
int DownloadFiles::readCommands(int file) {
  _state._reconnectResp.clear();
  FileFields in(file);
  uint8_t count = 0;
  if (!in.Number(&count) || count > kMaxPendingResponses) {
    ReportShort();
    return 0;
  }
  for (uint8_t i = 0; i < count; ++i) {
    PendingResponse entry;
    uint8_t always = 0;
    if (!in.Number(&entry.handle) || !in.Number(&entry.command) || !in.Number(&always) ||
        !in.Number(&entry.handler)) {
      ReportShort();
      return 0;
    }
    entry.always_call = always != 0;
    if (entry.command == TVCMD_DO_GENERATE_DOWNLOAD) {
      // FileFields does not buffer, so the descriptor stands exactly where the 6 bytes of the
      // resume point begin. The first such offset is kept, the same choice that the writer makes,
      // so that a later update writes over these bytes.
      const int64_t at = _posix_tell(file);
      if (!in.Number(&entry.next_chunk) || !in.Number(&entry.bytes_received)) {
        ReportShort();
        return 0;
      }
      if (_state._restart_finfo._dnldChunkOffset < 0) _state._restart_finfo._dnldChunkOffset = at;
    }
    _state._reconnectResp.push_back(entry);
  }
  return 1;
}

// Gives 1 when the download can be continued, else 0. The reads follow the order of
// writeRestartableDnldHeader: fixed fields, tables, reconnect id, download time, commands. On
// success the file stays open at the first stored byte of the download, and allocSyncStrm takes
// the handle and the size from the state.
int DownloadFiles::prepareContinueDownload(TableSortDummy& order) {
  const char* user = _owner.RemoteUser();
  SyncInfo& syncInfo = _owner.Definitions();
  std::string name;
  if (!syncInfo.GetRestartableDnldState(user, name)) {
    // Also a stored name that is not a plain file name: it is dropped.
    syncInfo.ClearRestartableDnldState(user);
    Errors().GeneralErrorMsg(msg::kSyncRestartNone, 1122, user);
    return 0;
  }
  // Changes waiting for upload rule out a continuation, and the restart file is dropped rather
  // than kept for a later try.
  if (!_owner.IsUploadEmpty()) {
    Errors().GeneralErrorMsg(msg::kSyncRestartUploadPending, 1129);
    removeRestartableDnldState();
    return 0;
  }
  SyncOutput::OutputMsgByID(DMT_LOG, 1306, msg::kSyncRestartContinuing, user, name);
  uint64_t hdrSize = 0;
  // A refusal in here has already removed the file and its record, so `refuse` is not needed yet.
  if (verifyRestartableDnldHdr(name.c_str(), &hdrSize) != 0) return 0;
  const int fd = _state._restart_finfo.fhdl;
  auto refuse = [&] {
    removeRestartableDnldState();
    return 0;
  };
  if (DownloadApplication(_owner).verifyDnldTableInfo(fd, order) != 0) return refuse();
  FileFields in(fd);
  uint16_t idLength = 0;
  if (!in.Number(&idLength) || idLength > kMaxReconnectIdLen) {
    ReportShort();
    return refuse();
  }
  _state._reconnect_id.assign(idLength, 0);
  if (!in.Bytes(_state._reconnect_id.data(), idLength) ||
      !in.Timestamp(&_state._dnld_file.next_last_dnld_time)) {
    ReportShort();
    return refuse();
  }
  // Must be negative before readCommands runs, since that stores an offset only over a negative
  // value.
  _state._restart_finfo._dnldChunkOffset = -1;
  if (readCommands(fd) == 0) return refuse();
  const int64_t at = _posix_tell(fd);
  const int64_t length = _posix_filelength(fd);
  // Reading must end exactly at the stated header size, the file must reach that far, and a resume
  // point must have been found. A file of 5,120 bytes with a header of 1,024 then holds 4,096
  // bytes of download.
  if (at != static_cast<int64_t>(hdrSize) || length < at ||
      _state._restart_finfo._dnldChunkOffset < 0) {
    ReportShort();
    return refuse();
  }
  _state._restart_download_size = static_cast<uint64_t>(length - at);
  return 1;
}

// Works with or without an open or recorded file. The handle is closed before the file is deleted,
// and the name is fetched before the record is cleared, because that record is where the name is
// kept.
void DownloadFiles::removeRestartableDnldState() {
  const char* user = _owner.RemoteUser();
  SyncInfo& syncInfo = _owner.Definitions();
  std::string name;
  closeRestartFile();
  if (syncInfo.GetRestartableDnldState(user, name)) {
    if (_owner.Verbosity().min) {
      SyncOutput::OutputMsgByID(DMT_MSG, 1121, msg::kSyncRestartRemoved, name);
    }
    _posix_unlink(name);
  }
  syncInfo.ClearRestartableDnldState(user);
  _state._download_to_continue = false;
}

}  // namespace admintool::sync
