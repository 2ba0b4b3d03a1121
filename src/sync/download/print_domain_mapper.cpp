// The verbose log of downloaded rows: each bound value as text, binaries and the start of long
// values in hexadecimal.
#include <sqldef.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/gfmt.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/picture.h"
#include "locale/decimal/conversions.h"
#include "messages/sync.h"
#include "sync/download/domain_mapper.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

namespace {

// These ids go to OutputMsgByID together with the matching msg::k text, so an id and its text have
// to be changed as a pair.
constexpr uint32_t kRowValueId = 1426;
constexpr uint32_t kHexFirstId = 1427;
constexpr uint32_t kHexFirstNamedId = 1428;
constexpr uint32_t kHexNextId = 1429;
constexpr uint32_t kLongValueId = 1141;
constexpr size_t kHexBytesPerLine = 16;
constexpr size_t kDoubleTextSize = 128;

void Print(const char* colName, const std::string& text) {
  SyncOutput::OutputMsgByID(DMT_LOG, kRowValueId, msg::kSyncRowValue, colName, text);
}

// Copies the value out with memcpy because slot.val is an untyped pointer. Nothing checks T
// against the slot, so the caller has to choose the type that fits the slot's domain.
template <typename T>
T Get(const a_value_hold& slot) {
  T value{};
  std::memcpy(&value, slot.val, sizeof value);
  return value;
}

// The bytes of a length-prefixed host value.
ByteView Counted(const a_value_hold& slot) {
  const auto length = Get<a_sql_len>(slot);
  // A negative length yields an empty view. Without this test the cast to size_t would turn it
  // into a huge count.
  if (length < 0) return {};
  return {static_cast<const uint8_t*>(slot.val) + sizeof(a_sql_len), static_cast<size_t>(length)};
}

// Writes a zero byte as the four characters \x00, so that the text holds no terminator in its
// middle; other bytes pass unchanged. The bytes 41 00 42 give A\x00B.
std::string Text(ByteView bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (byte == 0) {
      text += "\\x00";
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

// Dashes go in before bytes 4, 6, 8 and 10, which splits 16 bytes into groups of 8, 4, 4, 4 and 12
// digits. An empty view gives an empty text.
std::string Uuid(ByteView bytes) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// The value is read as a datetime for all of these domains; the slot's type decides only which
// parts are shown. Both timestamp domains take the last picture, with date and time.
std::string DateText(const a_value_hold& slot) {
  const char* picture = slot.type == DOMAIN_DATE   ? "YYYY-MM-DD"
                        : slot.type == DOMAIN_TIME ? "HH:NN:SS.Ssssss"
                                                   : "YYYY-MM-DD HH:NN:SS.Ssssss";
  char text[64];
  const size_t length =
      timetostring_ex(Get<datetime>(slot), {text, sizeof text}, picture, OSJDate.names(), nullptr);
  return {text, length};
}

std::string DoubleText(double value) {
  char text[kDoubleTextSize];
  return {text, static_cast<size_t>(gfmt(text, sizeof text, value))};
}

// The columns in the order of the row's values: key columns first.
std::vector<const Column*> UploadOrder(const Article& table) {
  std::vector<const Column*> order;
  // Two passes over the columns, keys first and then the rest, each in table order. Columns a, k,
  // b with k as the key give k, a, b. If this order differed from that of the row's values,
  // populate would print values under the wrong names.
  for (const bool keys : {true, false}) {
    for (uint32_t i = 0; i < table._columnListCnt; ++i) {
      const Column* column = &table._columnList[i];
      if (column->IsPrimary() == keys) order.push_back(column);
    }
  }
  return order;
}

}  // namespace

void PrintDomainMapper::printHex(ByteView data, const char* colName) {
  // The test for start == 0 lets the loop run once for empty data, so an empty binary still gets
  // its line. Twenty bytes give a first line of 32 digits and a second of 8.
  for (size_t start = 0; start == 0 || start < data.size(); start += kHexBytesPerLine) {
    std::string line;
    char digits[3];
    for (size_t i = start; i < data.size() && i < start + kHexBytesPerLine; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", data[i]);
      line += digits;
    }
    // Only the first line can carry the column name; the lines after it use the continuation
    // message.
    if (start != 0) {
      SyncOutput::OutputMsgByID(DMT_LOG, kHexNextId, msg::kSyncRowHexNext, line);
    } else if (colName != nullptr) {
      SyncOutput::OutputMsgByID(DMT_LOG, kHexFirstNamedId, msg::kSyncRowHexNamed, colName, line);
    } else {
      SyncOutput::OutputMsgByID(DMT_LOG, kHexFirstId, msg::kSyncRowHex, line);
    }
  }
}

void PrintDomainMapper::printBlob(const BlobPrintInfo& info, const char* colName) {
  SyncOutput::OutputMsgByID(DMT_LOG, kLongValueId, msg::kSyncRowLongValue, colName,
                            static_cast<unsigned long long>(info.size));
  // info.size is the length of the whole value, while info.prefix holds no more than kPrefixSize
  // bytes of it, so the smaller of the two bounds the read.
  const size_t shown =
      info.size < BlobPrintInfo::kPrefixSize ? info.size : BlobPrintInfo::kPrefixSize;
  // The line above has already named the column, hence the null name. An empty value is skipped
  // because printHex would log a blank line for it.
  if (shown > 0) printHex({info.prefix, shown}, nullptr);
}

void PrintDomainMapper::printNumeric(const a_value_hold& slot, const char* colName) {
  // In a numeric slot, len holds the precision in digits and not a byte count; PackedSize turns it
  // into the bytes to read.
  const auto prec = static_cast<unsigned>(slot.len);
  const ap number = pack_to_num({static_cast<const uint8_t*>(slot.val), PackedSize(prec)}, prec,
                                static_cast<unsigned>(slot.scale), ap::kMaxDigits);
  Print(colName, NumToString(number));
}

// Chooses by the column's own domain, slot.type, and not by mappedType. Each case must read the
// form in which the host value is stored. The caller has already dealt with nulls, long values and
// unmapped slots.
void PrintDomainMapper::printValue(const a_value_hold& slot, const char* colName) {
  switch (slot.type) {
    case DOMAIN_S_SHORT:
      return Print(colName, std::to_string(Get<int16_t>(slot)));
    case DOMAIN_S_LONG:
      return Print(colName, std::to_string(Get<int32_t>(slot)));
    case DOMAIN_S_BIG:
      return Print(colName, std::to_string(Get<int64_t>(slot)));
    case DOMAIN_TINY:
    case DOMAIN_BIT:
      return Print(colName, std::to_string(Get<uint8_t>(slot)));
    case DOMAIN_SHORT:
      return Print(colName, std::to_string(Get<uint16_t>(slot)));
    case DOMAIN_LONG:
      return Print(colName, std::to_string(Get<uint32_t>(slot)));
    case DOMAIN_BIG:
      return Print(colName, std::to_string(Get<uint64_t>(slot)));
    case DOMAIN_REAL:
      return Print(colName, DoubleText(Get<float>(slot)));
    case DOMAIN_DOUBLE:
      return Print(colName, DoubleText(Get<double>(slot)));
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return printNumeric(slot, colName);
    case DOMAIN_DATE:
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIMESTAMP_STRUCT:
    case DOMAIN_TIME:
      return Print(colName, DateText(slot));
    case DOMAIN_UUID:
      return Print(colName, Uuid(Counted(slot)));
    case DOMAIN_BINARY:
    case DOMAIN_VARBINARY:
      return printHex(Counted(slot), colName);
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_VARBITSTRING:
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
    case DOMAIN_TIMESTAMP_ZONE:
      return Print(colName, Text(Counted(slot)));
    default:
      return Print(colName, "???");
  }
}

int PrintDomainMapper::populate() {
  const std::vector<const Column*> order = UploadOrder(_table);
  const std::span<a_value_hold> slots = _varData.window();
  size_t next_info = 0;
  // Slots and names are paired by position, and the loop ends with the shorter of the two lists.
  for (size_t i = 0; i < slots.size() && i < order.size(); ++i) {
    const a_value_hold& slot = slots[i];
    const char* name = order[i]->GetName();
    const bool is_long = RPIsLongDomain(slot.type);
    const BlobPrintInfo* info = nullptr;
    // A long column takes its entry of _printInfo before the tests for unmapped and null slots. If
    // a skipped column did not use up its entry, the next long column would be printed with the
    // wrong size and prefix.
    if (is_long && next_info < _printInfo.size()) info = &_printInfo[next_info++];
    // An unmapped slot has no variable in the statement, so its value is left out of the log.
    if (!slot.is_mapped) continue;
    if (slot.nulls != nullptr && *slot.nulls != 0) {
      Print(name, "NULL");
    } else if (is_long) {
      if (info != nullptr) printBlob(*info, name);
    } else {
      printValue(slot, name);
    }
  }
  return 1;
}

}  // namespace admintool::sync
