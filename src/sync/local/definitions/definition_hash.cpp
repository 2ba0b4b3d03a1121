// The two digests that tell whether the synchronization schema changed: the table-definition hash
// over the synchronized tables and columns, and the subscription-set hash over the subscriptions
// and their tables. Integers go in as their bytes in memory, least significant first; the layout
// is fixed, since digests are compared across reloads.
#include <cstring>

#include "base/bytes.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {

namespace {

// The caller names the integer type, which fixes how many bytes go in; changing it at a call
// changes the digest.
template <typename Int>
void AppendInt(md5_state_t* state, Int value) {
  md5_byte_t bytes[sizeof(Int)];
  for (size_t i = 0; i < sizeof(Int); ++i) {
    // Shifting instead of copying memory gives the same bytes on every host: the 16-bit value
    // 0x0102 goes in as 02 01.
    bytes[i] = static_cast<md5_byte_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
  md5_append(state, bytes, static_cast<int>(sizeof bytes));
}

void AppendFlag(md5_state_t* state, bool flag) { AppendInt<uint8_t>(state, flag ? 1 : 0); }

// The text and its terminator.
void AppendTerminated(md5_state_t* state, const char* text) {
  // A null text counts as an empty one and adds a single zero byte. The terminators keep
  // neighbouring texts apart: "ab", "c" and "a", "bc" differ.
  const char* value = text == nullptr ? "" : text;
  md5_append(state, reinterpret_cast<const md5_byte_t*>(value),
             static_cast<int>(std::strlen(value) + 1));
}

void AppendText(md5_state_t* state, const char* text) {
  // No terminator goes in here, and a null text adds nothing.
  if (text != nullptr) md5_append(state, std::string_view(text));
}

}  // namespace

void Column::hash(md5_state_t* state) const {
  AppendTerminated(state, _columnName);
  AppendInt<uint16_t>(state, _domainId);
  AppendFlag(state, _primary != 0);
  AppendFlag(state, _nullable != 0);
  // Width and scale count only for the domains listed here; for another domain a change of width
  // leaves the digest as it was.
  switch (_domainId) {
    case DOMAIN_BINARY:
    case DOMAIN_VARBINARY:
    case DOMAIN_VARBITSTRING:
      AppendInt<uint32_t>(state, _width);
      break;
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      // The scale goes in before the width, and this order is part of the layout.
      AppendInt<uint16_t>(state, _scale);
      AppendInt<uint32_t>(state, _width);
      break;
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
      AppendInt<uint32_t>(state, _width);
      AppendFlag(state, _charLenSemantics != 0);
      if (_charLenSemantics != 0) AppendInt<uint16_t>(state, _charWidth);
      break;
    default:
      break;
  }
}

}  // namespace admintool::sync

namespace admintool {

void Article::hash(md5_state_t* state) const {
  sync::AppendInt<uint32_t>(state, _tid);
  sync::AppendTerminated(state, _tableName);
  sync::AppendTerminated(state, _tableOwner);
  // The count goes in ahead of the columns, so it marks where this table's columns end.
  sync::AppendInt<uint32_t>(state, _columnListCnt);
  for (uint32_t i = 0; i < _columnListCnt; ++i) _columnList[i].hash(state);
}

}  // namespace admintool

namespace admintool::sync {

void SyncInfo::getTableDefHash(uint8_t* buf) const {
  md5_state_t state;
  md5_init(&state);
  AppendInt<uint32_t>(&state, _articleCnt);
  // Tables go in as _articleLst holds them, so their order affects the digest. buf has to hold the
  // 16 bytes of an MD5 digest.
  for (uint32_t i = 0; i < _articleCnt; ++i) _articleLst[i].hash(&state);
  md5_finish(&state, buf);
}

void SyncInfo::GetSchemaHash(uint8_t* buf) const {
  md5_state_t state;
  md5_init(&state);
  AppendInt<uint32_t>(&state, _subscriptionListCnt);
  for (uint32_t i = 0; i < _subscriptionListCnt; ++i) {
    const SyssyncRow& sub = _subscriptionList[i];
    AppendInt<uint32_t>(&state, sub._syncId);
    AppendText(&state, sub._subName);
    AppendInt<uint32_t>(&state, sub._pid);
    AppendText(&state, sub._siteName);
    AppendInt<uint32_t>(&state, static_cast<uint32_t>(sub._syncType));
    AppendInt<uint32_t>(&state, sub._articlePtrsCnt);
    for (uint32_t t = 0; t < sub._articlePtrsCnt; ++t) {
      // Only the table's id goes in; changes to its columns show in getTableDefHash.
      AppendInt<uint32_t>(&state, sub._articlePtrs[t]->_tid);
    }
  }
  md5_finish(&state, buf);
}

}  // namespace admintool::sync
