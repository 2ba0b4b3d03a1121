// Long values are assembled in connection variables, piece by piece, because they may be far
// larger than any host variable; the row's statement then takes the variables' names. A value is
// complete only when its terminating empty piece has arrived and every append has succeeded;
// otherwise the row fails, so a part of a value is never applied.
#include <sqldef.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sync/download/domain_mapper.h"
#include "sync/local/database/sync_db.h"

namespace admintool::sync {

BlobDomainMapper::BlobDomainMapper(VariantDataArray& varData, RPInputSyncStream& strm,
                                   SyncDB& syncdb, std::span<BlobPrintInfo> printInfo)
    : DomainMapper(varData), _strm(strm), _syncdb(syncdb), _printInfo(printInfo) {}

BlobDomainMapper::~BlobDomainMapper() {
  if (_stmt.is_prepared() && _stmt.Drop().failed()) _syncdb.ReportSqlError();
}

bool BlobDomainMapper::sqlError() {
  _sqlFailed = true;
  _syncdb.ReportSqlError();
  return false;
}

// An assignment that says it set nothing did not reach the variable.
bool BlobDomainMapper::assigned(const sql::Status& status) {
  if (status.rows() > 0) return true;
  _sqlFailed = true;
  return false;
}

// Appends the first `length` bytes of the piece variable to the value.
bool BlobDomainMapper::append(uint32_t length, BlobPrintInfo* info) {
  if (length == 0) return true;
  SQLDA_VARIABLE& piece = _piece[0].entry();
  const auto counted = static_cast<a_sql_len>(length);
  std::memcpy(piece.sqldata, &counted, sizeof counted);
  if (info != nullptr) {
    const auto* data = static_cast<const uint8_t*>(piece.sqldata) + sizeof(a_sql_len);
    if (info->size == 0) {
      std::memcpy(info->prefix, data, std::min<size_t>(length, BlobPrintInfo::kPrefixSize));
    }
    info->size += length;
  }
  const sql::Status status = _stmt.ExecuteWith(_piece);
  if (status.failed()) return sqlError();
  return assigned(status);
}

bool BlobDomainMapper::readBlob(const a_value_hold& slot, BlobPrintInfo* info) {
  if (slot.skip_blob || (slot.nulls != nullptr && *slot.nulls != 0)) return true;
  if (!slot.is_mapped) return _strm.SkipLongValue();
  if (info != nullptr) info->size = 0;
  const std::string name(static_cast<const char*>(slot.val));
  if (_stmt.is_prepared() && _stmt.Drop().failed()) return sqlError();
  sql::Connection& connection = _syncdb.GetConnection();
  const sql::Status emptied = connection.Execute(("set " + name + " = ''").c_str());
  if (emptied.failed()) return sqlError();
  if (!assigned(emptied)) return false;
  _stmt = connection.Prepare(("set " + name + " = " + name + " || ?").c_str());
  if (_stmt.status().failed()) return sqlError();

  if (_piece.get() == nullptr) {
    _piece = sql::Descriptor(1);
    _piece[0].Allocate(DT_BINARY, kPieceRoom);
  }
  auto* room = static_cast<uint8_t*>(_piece[0].entry().sqldata) + sizeof(a_sql_len);
  uint32_t filled = 0;
  for (;;) {
    uint32_t length = _strm.Read2Bytes();
    if (_strm.is_error()) return false;
    if (length == 0) break;
    while (length > 0) {
      const auto part = static_cast<uint16_t>(std::min(length, kPieceRoom - filled));
      if (_strm.ReadChunk(room + filled, part) != part) return false;
      filled += part;
      length -= part;
      if (filled == kPieceRoom) {
        if (!append(filled, info)) return false;
        filled = 0;
      }
    }
  }
  return append(filled, info);
}

int BlobDomainMapper::populate() {
  _sqlFailed = false;
  size_t next_info = 0;
  for (const a_value_hold& slot : _varData.window()) {
    if (!RPIsLongDomain(slot.type)) continue;
    BlobPrintInfo* info = next_info < _printInfo.size() ? &_printInfo[next_info] : nullptr;
    ++next_info;
    if (!readBlob(slot, info)) return 0;
  }
  return _strm.is_error() ? 0 : 1;
}

}  // namespace admintool::sync
