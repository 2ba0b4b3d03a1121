// Redefinition of a synchronized table from a table definition met in the transaction log, so that
// the rows packed for operations logged under that definition fit it. A later load puts the
// catalog's definition back.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/text/ascii.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

namespace {

bool IsCharDomain(uint16_t domain) {
  return (domain >= DOMAIN_STRING && domain <= DOMAIN_VARCHAR) ||
         (domain >= DOMAIN_NSTRING && domain <= DOMAIN_NVARCHAR);
}

// The column that a redefinition makes of a synchronized column of the log, without its name.
Column ColumnFromLog(SyncInfo* syncinfo, const a_log_column& log) {
  Column col;
  col._domainId = log.domain.domain_id;
  col._nullable = log.nullable ? 1 : 0;
  col._primary = log.where ? 1 : 0;
  if (col._domainId == DOMAIN_NUMERIC || col._domainId == DOMAIN_DECIMAL) {
    col._width = log.domain.precision;
    col._scale = log.domain.scale;
  } else {
    col._width = log.maxlength;
  }
  col._charLenSemantics = log.char_len_semantics ? 1 : 0;
  syncinfo->SetCharLenSemanticsInfo(col._domainId, col._width, log.char_len_semantics ? 1 : 0,
                                    &col);
  return col;
}

// Whether two definitions of a column agree in all that packing and the hash depend on.
bool SameDefinition(const Column& fromLog, const Column& held) {
  if (fromLog._domainId != held._domainId || fromLog._nullable != held._nullable ||
      fromLog._primary != held._primary) {
    return false;
  }
  switch (held._domainId) {
    case DOMAIN_BINARY:
    case DOMAIN_VARBINARY:
    case DOMAIN_VARBITSTRING:
      return fromLog._width == held._width;
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return fromLog._width == held._width && fromLog._scale == held._scale;
    default:
      break;
  }
  if (IsCharDomain(held._domainId) || held._charLenSemantics != 0) {
    return fromLog._width == held._width && fromLog._charWidth == held._charWidth &&
           fromLog._charLenSemantics == held._charLenSemantics;
  }
  return true;
}

}  // namespace
}  // namespace admintool::sync

namespace admintool {

using sync::Column;
using sync::kSyncNameLen;
using sync::SyncInfo;

const Column* Article::FindColumn(const char* columnName) const {
  for (uint32_t i = 0; i < _columnListCnt; ++i) {
    if (_columnList[i]._columnName != nullptr &&
        stricmp(_columnList[i]._columnName, columnName) == 0) {
      return &_columnList[i];
    }
  }
  return nullptr;
}

bool Article::SetNames(std::string_view tableOwner, std::string_view table) {
  if (tableOwner.size() > kSyncNameLen || table.size() > kSyncNameLen) return false;
  tableOwner.copy(_tableOwner, tableOwner.size());
  _tableOwner[tableOwner.size()] = '\0';
  table.copy(_tableName, table.size());
  _tableName[table.size()] = '\0';
  owner.assign(tableOwner);
  name.assign(table);
  return true;
}

bool Article::IsTableDefTheSame(SyncInfo* syncinfo, const a_log_table* tabledef,
                                uint32_t* numSyncCol) const {
  uint32_t count = 0;
  for (const a_log_column& log : tabledef->column_list) {
    if (log.included_in_sync) ++count;
  }
  *numSyncCol = count;
  if (count != _columnListCnt) return false;
  for (const a_log_column& log : tabledef->column_list) {
    if (!log.included_in_sync) continue;
    const std::string logName(log.column_name.data);
    const Column* held = FindColumn(logName.c_str());
    if (held == nullptr || !sync::SameDefinition(sync::ColumnFromLog(syncinfo, log), *held))
      return false;
  }
  return true;
}

bool Article::RedefineTable(SyncInfo* syncinfo, const a_log_table* tabledef) {
  uint32_t n = 0;
  if (IsTableDefTheSame(syncinfo, tabledef, &n)) return false;

  // Everything is built aside first, so that running out of memory leaves the article whole.
  std::vector<Column> fresh;
  std::vector<std::unique_ptr<char[]>> names;
  std::vector<Column*> order;
  try {
    fresh.reserve(n);
    names.reserve(n);
    if (n > _columnListCnt) order.assign(n, nullptr);
    for (const a_log_column& log : tabledef->column_list) {
      if (!log.included_in_sync) continue;
      Column col = sync::ColumnFromLog(syncinfo, log);
      const std::string_view logName = log.column_name.data;
      auto copy = std::make_unique<char[]>(logName.size() + 1);
      std::memcpy(copy.get(), logName.data(), logName.size());
      copy[logName.size()] = '\0';
      col._columnName = copy.get();
      col._redefined = 1;
      names.push_back(std::move(copy));
      fresh.push_back(col);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  uint32_t bits = 0;
  _pkColCnt = 0;
  _pkBitCnt = 0;
  for (const Column& col : fresh) {
    const uint32_t colBits =
        RPBitsForDomain(static_cast<a_defined_domain>(col._domainId), col._nullable != 0);
    bits += colBits;
    if (col._primary != 0) {
      _pkBitCnt = static_cast<uint16_t>(_pkBitCnt + colBits);
      ++_pkColCnt;
    }
  }

  if (n > _columnListCnt) {
    _ownColumns = std::move(fresh);
    _ownUploadOrder = std::move(order);
    _columnList = _ownColumns.data();
    _colsInUploadOrder = _ownUploadOrder.data();
    _redefined = true;
  } else {
    std::copy(fresh.begin(), fresh.end(), _columnList);
  }
  _ownNames = std::move(names);
  _columnListCnt = n;
  _byteCnt = static_cast<uint16_t>((bits + 7) / 8);
  _uploadOrderSet = false;
  return true;
}

}  // namespace admintool

namespace admintool::sync {

namespace {

// A definition that synchronizes none of the columns was logged while the table was in no
// subscribed publication (its rows were written before it was published, say). No operation
// logged under it is uploaded, and the tables sent to the server must keep their columns.
bool SynchronizesAColumn(const a_log_table& tabledef) {
  const auto synchronized = [](const a_log_column& column) { return column.included_in_sync; };
  return std::ranges::any_of(tabledef.column_list, synchronized);
}

}  // namespace

bool SyncInfo::RedefinitionChanges(const a_log_table* tabledef) {
  if (!SynchronizesAColumn(*tabledef)) return false;
  const Article* article = GetArticle(tabledef->tid);
  uint32_t columns = 0;
  return article != nullptr && !article->IsTableDefTheSame(this, tabledef, &columns);
}

bool SyncInfo::RedefineTable(const a_log_table* tabledef) {
  if (!SynchronizesAColumn(*tabledef)) return true;
  Article* article = GetArticle(tabledef->tid);
  if (article == nullptr || !article->RedefineTable(this, tabledef)) return true;
  uint8_t now[kMd5DigestSize];
  getTableDefHash(now);
  _schemaChanged = std::memcmp(now, _tableDefHashOnLoad, sizeof now) != 0;
  return true;
}

}  // namespace admintool::sync
