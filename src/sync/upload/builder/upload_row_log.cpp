// The uploaded rows as the row-value verbosity shows them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/text/gfmt.h"
#include "locale/datetime/arithmetic.h"
#include "locale/datetime/date.h"
#include "locale/decimal/conversions.h"
#include "messages/sync.h"
#include "sync/report/sync_output.h"
#include "sync/upload/builder/upload_builder.h"

namespace admintool::sync {
namespace {

// A first line also carries the column's name, so its text gets 249 characters less the length of
// that name; continuation lines get the full 255.
constexpr size_t kFirstTextLine = 249;
constexpr size_t kTextLine = 255;
// Each byte takes two hex digits, so a full continuation line is 254 characters long.
constexpr size_t kBytesPerLine = 127;
constexpr size_t kBlobBytesShown = 32;

void Line(const std::string& text) {
  SyncOutput::OutputMsgByID(DMT_LOG, 1425, msg::kSyncUploadValueLine, text);
}

std::string Two(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

// The month in datetime counts from zero, hence the added one: month 0 prints as "01".
std::string DateText(const datetime& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.year, time.month + 1u, time.day);
  return text;
}

// Microseconds are padded to six digits, so 1500 shows as ".001500" and not as ".1500".
std::string TimeText(const datetime& time) {
  char text[24];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%06u", time.hour, time.minute, time.second,
                time.microsecond);
  return text;
}

// The range tests rely on the numeric order of the DOMAIN_ constants; a domain that falls outside
// them is shown as hex.
bool IsTextDomain(uint16_t domain) {
  return (domain >= DOMAIN_STRING && domain <= DOMAIN_VARCHAR) || domain == DOMAIN_VARBITSTRING ||
         (domain >= DOMAIN_NSTRING && domain <= DOMAIN_NVARCHAR);
}

bool IsLong(uint16_t domain) {
  return domain == DOMAIN_LONGVARCHAR || domain == DOMAIN_LONGBINARY ||
         domain == DOMAIN_LONGBITSTRING || domain == DOMAIN_ST_GEOMETRY || domain == DOMAIN_XML ||
         domain == DOMAIN_LONGNVARCHAR;
}

// The columns of the article in the order of its packed rows: the key first.
std::vector<const Column*> UploadOrder(const Article& article) {
  std::vector<const Column*> order;
  // Two passes, keys and then the rest, keep the list order within each group: columns a, k, b
  // with k as the key give k, a, b. The row is decoded front to back, so any other order would
  // read values under the wrong column.
  for (const bool key : {true, false}) {
    for (uint32_t n = 0; n < article._columnListCnt; ++n) {
      if (article._columnList[n].IsPrimary() == key) order.push_back(&article._columnList[n]);
    }
  }
  return order;
}

}  // namespace

// The bytes are printed in stored order without swapping; the 36 characters and the terminator fit
// the buffer.
std::string UploadBuilder::FormatUUID(const uint8_t (&bytes)[16]) {
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// Copies as much of the source as fits and reports the bytes consumed in read, which differs from
// the returned character count once a zero byte has grown to four characters. The room includes
// the terminator.
size_t UploadBuilder::ExpandNullChars(char* destination, const uint8_t* source, size_t room,
                                      size_t length, size_t& read) {
  read = 0;
  if (length == 0 || room == 0) return 0;
  size_t written = 0;
  while (read < length && written + 1 < room) {
    if (source[read] == 0) {
      // An escape is never split. With room 5 and the bytes 'a', 0, the 'a' is written, then 1 + 4
      // + 1 exceeds 5, so read stays 1 and the caller's next line begins with the escape.
      if (written + 4 + 1 > room) break;
      std::memcpy(destination + written, "\\x00", 4);
      written += 4;
    } else {
      destination[written++] = static_cast<char>(source[read]);
    }
    ++read;
  }
  destination[written] = '\0';
  return written;
}

// Takes the next column's value off the packed row and logs it. Calls must follow the UploadOrder
// sequence, one per column, and false means a retrieval failed, after which the position in the
// row can't be relied on.
bool UploadBuilder::LogUploadValue(rp_retrieve_info& info, const Column& column,
                                   uint32_t& blob_number) {
  const char* name = column.GetName() != nullptr ? column.GetName() : "";
  const uint16_t domain = column.GetDomainId();
  const auto shown = [&](const std::string& value) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1424, msg::kSyncUploadValue, name, value);
  };
  // Only nullable columns have a null bit to read; a NULL returns here without retrieving a value.
  if (column.IsNullable()) {
    bool is_null = false;
    if (!RPRetrieveNullBit(info, is_null)) return false;
    if (is_null) {
      shown("NULL");
      return true;
    }
  }
  if (IsLong(domain)) {
    // Nothing is retrieved for a long value; the line gives just a number, under which
    // printBlobInfo later shows the content. A NULL one has returned above and uses up no number.
    SyncOutput::OutputMsgByID(DMT_LOG, 1388, msg::kSyncUploadLongValue, name, ++blob_number);
    return true;
  }
  switch (domain) {
    case DOMAIN_S_SHORT:
    case DOMAIN_S_LONG: {
      int32_t value = 0;
      if (!RPRetrieveSLong(info, value)) return false;
      shown(std::to_string(value));
      return true;
    }
    case DOMAIN_S_BIG: {
      int64_t value = 0;
      if (!RPRetrieveSBig(info, value)) return false;
      shown(std::to_string(value));
      return true;
    }
    case DOMAIN_TINY:
    case DOMAIN_SHORT:
    case DOMAIN_LONG: {
      uint32_t value = 0;
      if (!RPRetrieveLong(info, value)) return false;
      shown(std::to_string(value));
      return true;
    }
    case DOMAIN_BIG: {
      uint64_t value = 0;
      if (!RPRetrieveBig(info, value)) return false;
      shown(std::to_string(value));
      return true;
    }
    case DOMAIN_BIT: {
      uint8_t value = 0;
      if (!RPRetrieveBit(info, value)) return false;
      shown(std::to_string(value));
      return true;
    }
    case DOMAIN_REAL:
    case DOMAIN_DOUBLE: {
      double value = 0;
      // A REAL has to be retrieved as a float and widened afterwards, so that both types share the
      // formatting.
      if (domain == DOMAIN_REAL) {
        float real = 0;
        if (!RPRetrieveReal(info, real)) return false;
        value = real;
      } else if (!RPRetrieveDouble(info, value)) {
        return false;
      }
      char text[64];
      gfmt(text, sizeof text, value);
      shown(text);
      return true;
    }
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL: {
      ap value;
      if (!RPRetrieveNumeric(info, value)) return false;
      shown(NumToString(value, column.GetScale()));
      return true;
    }
    case DOMAIN_DATE:
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME: {
      rp_dbt_datetime value;
      // TIME is retrieved as a full timestamp too; its date part is dropped when the text is made.
      if (!(domain == DOMAIN_DATE ? RPRetrieveDate(info, value)
                                  : RPRetrieveDatetime(info, value))) {
        return false;
      }
      const datetime time = timestamptotime({.date = value.date, .seconds = value.seconds});
      shown(domain == DOMAIN_DATE   ? DateText(time)
            : domain == DOMAIN_TIME ? TimeText(time)
                                    : DateText(time) + " " + TimeText(time));
      return true;
    }
    case DOMAIN_TIMESTAMP_ZONE: {
      rp_dbt_datetimeoffset value;
      if (!RPRetrieveDateTimeOffset(info, value)) return false;
      a_timestamp local{.date = value.date, .seconds = value.seconds};
      // The offset is added before formatting, so the text shows local time followed by its
      // distance from UTC.
      timestamp_ADDMINUTES(local, value.offset);
      const datetime time = timestamptotime(local);
      // The sign is printed separately from the absolute minutes: -90 gives "-01:30", and -30
      // gives "-00:30", where the zero hours alone would lose the minus.
      const unsigned minutes = static_cast<unsigned>(std::abs(int{value.offset}));
      shown(DateText(time) + " " + TimeText(time) + (value.offset < 0 ? "-" : "+") +
            Two(minutes / 60) + ":" + Two(minutes % 60));
      return true;
    }
    case DOMAIN_UUID: {
      uint8_t bytes[16];
      size_t length = 0;
      if (!RPRetrieveUUID(info, bytes, length) || length != 16) return false;
      shown(FormatUUID(bytes));
      return true;
    }
    default:
      break;
  }
  return LogUploadBytes(info, column);
}

// Handles the domains that have no case in LogUploadValue, as text or as hex. The retrieved bytes
// stay in the member buffer _logValue, and the view points into it, so the buffer must not be
// resized while the view is in use.
bool UploadBuilder::LogUploadBytes(rp_retrieve_info& info, const Column& column) {
  const char* name = column.GetName() != nullptr ? column.GetName() : "";
  const auto shown = [&](const std::string& value) {
    SyncOutput::OutputMsgByID(DMT_LOG, 1424, msg::kSyncUploadValue, name, value);
  };
  _logValue.resize(MAX_RP_ORV_STRING);
  size_t length = 0;
  if (!RPRetrieveBinary(info, _logValue, length)) return false;
  const ByteView value(_logValue.data(), length);
  if (IsTextDomain(column.GetDomainId())) {
    // Zero bytes show as "\x00"; a long text goes on over further lines.
    char line[kTextLine + 1];
    const size_t prefix = std::strlen(name);
    size_t read = 0, at = 0;
    // The added one is for the terminator. A name of 9 characters leaves 240 for text; a name of
    // 249 or more still leaves one.
    size_t room = (prefix < kFirstTextLine ? kFirstTextLine - prefix : 1) + 1;
    bool first = true;
    // With that 9-character name, 600 bytes without zeros come out as lines of 240, 255 and 105.
    // The check on read ends the loop if a pass consumes nothing.
    do {
      ExpandNullChars(line, value.data() + at, room, value.size() - at, read);
      at += read;
      first ? shown(line) : Line(line);
      first = false;
      room = kTextLine + 1;
    } while (at < value.size() && read > 0);
    return true;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  bool first = true;
  // Testing first as well lets an empty value through once, so that it shows as a bare "0x". A
  // value of 130 bytes takes two lines, of 127 and 3 bytes.
  for (size_t at = 0; at < value.size() || first; at += kBytesPerLine) {
    for (size_t n = at; n < std::min(value.size(), at + kBytesPerLine); ++n) {
      text += kHex[value[n] >> 4];
      text += kHex[value[n] & 15];
    }
    first ? shown(text) : Line(text);
    first = false;
    text.clear();
  }
  return true;
}

// The size is the length reported for the whole value, while bytes may hold just its beginning; at
// most 32 of them are dumped, 16 to a line.
void UploadBuilder::printBlobData(ByteView bytes, uint32_t number, uint64_t size) {
  SyncOutput::OutputMsgByID(DMT_LOG, 1389, msg::kSyncUploadLongSize, number, size);
  if (bytes.empty()) return;
  SyncOutput::OutputMsgByID(DMT_LOG, 1390, msg::kSyncUploadLongStart, number);
  static constexpr char kHex[] = "0123456789ABCDEF";
  const size_t shown = std::min(bytes.size(), kBlobBytesShown);
  for (size_t at = 0; at < shown; at += 16) {
    // Both prefixes are six characters wide, which lines up the digits of the two lines.
    std::string text = at == 0 ? "    0x" : "      ";
    for (size_t n = at; n < std::min(shown, at + 16); ++n) {
      text += kHex[bytes[n] >> 4];
      text += kHex[bytes[n] & 15];
    }
    Line(text);
  }
}

// Given a descriptor, the handle's page_index selects one of its variables; otherwise the content
// comes from the blob manager. Skipped handles still count, so later numbers don't shift.
void UploadBuilder::printBlobInfo(const ImageView& image, const SQLDA* sqlda) {
  for (size_t n = 0; n < image.HandleCount(); ++n) {
    const auto number = static_cast<uint32_t>(n + 1);
    const SyncBlobHdl handle = image.Handle(n);
    if (sqlda != nullptr) {
      if (handle.page_index >= static_cast<uint32_t>(sqlda->sqld)) continue;
      const SQLDA_VARIABLE& var = sqlda->sqlvar[handle.page_index];
      // The low bit of sqltype only flags an indicator variable and is masked off before comparing
      // types.
      const uint16_t type = var.sqltype & ~uint16_t{1};
      uint32_t head[3] = {};
      const auto* data = static_cast<const uint8_t*>(var.sqldata);
      if (type == DT_VARCHAR || type == DT_BINARY || type == DT_NVARCHAR) {
        uint16_t length = 0;
        std::memcpy(&length, data, sizeof length);
        // A positive indicator holds the full length of a truncated value: with 100 bytes present
        // and an indicator of 5000, the size logged is 5000.
        const uint64_t size = var.sqlind != nullptr && *var.sqlind > 0 ? *var.sqlind : length;
        printBlobData({data + 2, length}, number, size);
      } else {
        // Other types are read as three 32-bit words followed by the data; the second word is the
        // number of bytes present, the third the size to report.
        std::memcpy(head, data, sizeof head);
        printBlobData({data + sizeof head, head[1]}, number, head[2]);
      }
      continue;
    }
    uint32_t length = 0;
    if (!_owner.BlobMgr().GetBlobLen(handle, length)) continue;
    // Only the beginning is read, into a buffer of the size shown, however long the blob is.
    uint8_t start[kBlobBytesShown];
    const uint32_t got = _owner.BlobMgr().ReadBlob(handle, start);
    printBlobData({start, got}, number, length);
  }
}

// Logs one row operation for the article in _art; second is the after image of an update and may
// be null. Other opcodes log nothing.
void UploadBuilder::logUploadRow(const ImageView& first, const ImageView* second,
                                 const SQLDA* sqlda) {
  if (_art == nullptr) return;
  switch (first.opcode) {
    case kImageInsert:
      SyncOutput::OutputMsgByID(DMT_LOG, 1038, msg::kSyncUploadInsertRow);
      break;
    case kImageDelete:
      SyncOutput::OutputMsgByID(DMT_LOG, 1007, msg::kSyncDeleteRow);
      break;
    case kImageUpdate:
      SyncOutput::OutputMsgByID(DMT_LOG, 1039, msg::kSyncUploadUpdateRow);
      SyncOutput::OutputMsgByID(DMT_LOG, 1040, msg::kSyncUploadBeforeImage);
      break;
    default:
      return;
  }
  const std::vector<const Column*> order = UploadOrder(*_art);
  for (const ImageView* image : {&first, second}) {
    if (image == nullptr) continue;
    if (image == second) SyncOutput::OutputMsgByID(DMT_LOG, 1041, msg::kSyncUploadAfterImage);
    // Each image has its own row and handles, so retrieval and blob numbering start afresh.
    rp_retrieve_info info;
    RPRetrieveInit(info, 0, nullptr, image->row, _art->_byteCnt);
    uint32_t blob_number = 0;
    for (const Column* column : order) {
      // A failed retrieval ends the columns of this image only; its blobs and the other image are
      // still logged.
      if (!LogUploadValue(info, *column, blob_number)) break;
    }
    printBlobInfo(*image, sqlda);
  }
}

}  // namespace admintool::sync
