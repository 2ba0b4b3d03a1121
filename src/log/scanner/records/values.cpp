/*
 * Turns the bytes of a logged value into an `a_log_value`, or passes over them. `ReadColumnValue`
 * and `RL_ReadExpr` hand string domains to the functions of strings.h and the rest to
 * `ReadScalar`, which picks a reader by domain. That reader takes the value's bytes off the stream
 * and then gives either the raw bytes or formatted text. `SkipColumnValue` walks the same layouts
 * without formatting. Values lie one behind another, so a reader and its skipping counterpart have
 * to consume exactly the same number of bytes, or the next value starts at the wrong place.
 */
#include "log/scanner/records/values.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/bytes.h"
#include "base/os/uuid.h"
#include "base/text/gfmt.h"
#include "locale/datetime/arithmetic.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/picture.h"
#include "locale/decimal/conversions.h"
#include "locale/decimal/digits.h"
#include "log/scanner/records/domains.h"
#include "log/scanner/records/strings.h"

namespace admintool {
namespace {

// Buffers are allocated one byte larger than these limits, for the terminating zero.
constexpr size_t kMaxNumberText = 29;
constexpr size_t kMaxDateText = 29;
constexpr size_t kMaxZonedTimeText = 254;
constexpr std::string_view kInvalidValue = "?invalid?";

// `BytesOf` copies this struct whole, so its layout is what a back-end gets in binary form. The
// named padding gives the last two bytes a defined value of zero.
struct a_ztimestamp {
  a_timestamp ts;
  int16_t offset;  // minutes east of UTC
  int16_t padding = 0;
};

// Makes no copy, so the text must already be in operation memory or static, as `kInvalidValue` is.
a_log_value Quoted(std::string_view text) {
  return {.data = text, .needs_quotes = true, .is_null = false};
}

a_log_value Binary(a_readlog_info& scan, std::string_view bytes) {
  return {.data = scan.operation.LogOpMemCopy(bytes), .binary = true, .is_null = false};
}

// The bytes are in the machine's own order, and there are as many as T has, so the caller's choice
// of T sets the width of the binary form. The copy is needed because callers pass locals and
// temporaries.
template <typename T>
a_log_value BytesOf(a_readlog_info& scan, const T& value) {
  return Binary(scan, {reinterpret_cast<const char*>(&value), sizeof value});
}

template <typename T>
a_log_value Integer(a_readlog_info& scan, T number) {
  if (scan.sinfo.use_binary_values) return BytesOf(scan, number);
  char* const text = scan.operation.LogOpMemAlloc(kMaxNumberText + 1);
  // `to_chars` neither ends the text with a zero nor needs its error code looked at here: the
  // longest 64-bit number, -9223372036854775808, takes 20 of the 29 characters.
  char* const end = std::to_chars(text, text + kMaxNumberText, number).ptr;
  *end = '\0';
  return LogOpValueInitRef({text, static_cast<size_t>(end - text)});
}

// A length of 0 from `gfmt` means that the number has no text, and the result is then the quoted
// `kInvalidValue`. The binary form returns earlier and passes such a number on as it is.
template <typename T>
a_log_value Floating(a_readlog_info& scan, T number) {
  if (scan.sinfo.use_binary_values) return BytesOf(scan, number);
  static_assert(kMaxNumberText >= kExactDoubleTextSize);
  char* const text = scan.operation.LogOpMemAlloc(kMaxNumberText + 1);
  const auto length = static_cast<size_t>(gfmt(text, kMaxNumberText, number));
  text[length] = '\0';
  // SQL has no way to write an infinity.
  return length == 0 ? Quoted(kInvalidValue) : LogOpValueInitRef({text, length});
}

// The first byte counts the base-100 digits. One more byte and then the digits follow, so a count
// of 3 makes a value of 5 bytes, 4 of them read after the count. `ReadNum` checks the digits
// before either form is given out, so damaged bytes fail in binary mode too.
a_log_value ReadDecimal(a_readlog_info& scan) {
  std::array<uint8_t, sizeof(ap)> buffer;
  buffer[0] = scan.reader.RL_ReadChar();
  const ByteView bytes(buffer.data(), size_t{2} + buffer[0]);
  scan.stream.RL_Read(&buffer[1], bytes.size() - 1);

  ByteReader reader(bytes);
  const std::optional<ap> number = ReadNum(reader);
  if (!number) suicide(kScanCorrupt);
  if (scan.sinfo.use_binary_values) return Binary(scan, AsText(bytes));
  if (number->is_null()) return {};
  return LogOpValueInitRef(scan.operation.LogOpMemCopy(NumToString(*number)));
}

std::string_view TimeText(a_readlog_info& scan, const datetime& time, std::string_view picture,
                          size_t room = kMaxDateText, int zone_offset = 0) {
  char* const text = scan.operation.LogOpMemAlloc(room + 1);
  const size_t length = timetostring_ex(time, {text, room}, picture, OSJDate.names(),
                                        OSJDate.collation(), zone_offset);
  text[length] = '\0';
  return {text, length};
}

a_log_value ReadDate(a_readlog_info& scan) {
  const a_date date = scan.reader.RL_ReadDate();
  return scan.sinfo.use_binary_values ? BytesOf(scan, date) : Quoted(DateText(scan, date));
}

// The braces matter: they fix the order of the two reads from left to right, date first. As
// arguments of an ordinary function call the reads could happen in either order.
a_timestamp ReadTimestampFields(RecordReader& reader) {
  return {reader.RL_ReadDate(), reader.RL_ReadLong()};
}

// Serves both times and timestamps, which have the same layout in the log and differ only in the
// picture for their text. In binary form a time therefore also comes as a whole `a_timestamp`.
a_log_value ReadTimestamp(a_readlog_info& scan, std::string_view picture) {
  const a_timestamp timestamp = ReadTimestampFields(scan.reader);
  if (scan.sinfo.use_binary_values) return BytesOf(scan, timestamp);
  return Quoted(TimeText(scan, timestamptotime(timestamp), picture));
}

// The log holds the time in UTC; its text shows the time of its own zone.
a_log_value ReadZonedTimestamp(a_readlog_info& scan) {
  a_ztimestamp value{ReadTimestampFields(scan.reader), scan.reader.Read<int16_t>()};
  // The binary form keeps UTC with the offset beside it, so it has to leave before the shift
  // below. For text, 10:00 with an offset of 120 becomes 12:00, and with -300 it becomes 05:00.
  if (scan.sinfo.use_binary_values) return BytesOf(scan, value);
  timestamp_ADDMINUTES(value.ts, value.offset);
  return Quoted(TimeText(scan, timestamptotime(value.ts), scan.sinfo.datetimeoffset_format,
                         kMaxZonedTimeText, value.offset));
}

a_log_value ReadUuid(a_readlog_info& scan) {
  // The log puts a length before a UUID although it can have only one value, so any other length
  // means damage.
  if (scan.reader.ReadLength() != log_format::kUuidLength) suicide(kScanCorrupt);
  const auto uuid = scan.reader.Read<UuidBytes>();
  if (scan.sinfo.use_binary_values) return BytesOf(scan, uuid);
  return Quoted(scan.operation.LogOpMemCopy(UUIDToString(uuid)));
}

// Not for string domains, which callers must sort out first; here they would end in the default
// case. The type given to `Read` settles both how many bytes are consumed and whether the number
// is signed.
a_log_value ReadScalar(a_readlog_info& scan, a_domain domain) {
  RecordReader& reader = scan.reader;
  switch (domain) {
    case DOMAIN_BIT:
      return Integer(scan, reader.Read<uint8_t>());
    case DOMAIN_TINY:
      // Widened so that the binary form has two bytes, unlike that of a bit. Every `uint8_t` fits:
      // 200 stays 200.
      return Integer(scan, int16_t{reader.Read<uint8_t>()});
    case DOMAIN_S_SHORT:
      return Integer(scan, reader.Read<int16_t>());
    case DOMAIN_SHORT:
      return Integer(scan, reader.Read<uint16_t>());
    case DOMAIN_S_LONG:
    case DOMAIN_RECORD_ID:
      return Integer(scan, reader.Read<int32_t>());
    case DOMAIN_LONG:
      return Integer(scan, reader.Read<uint32_t>());
    case DOMAIN_S_BIG:
      return Integer(scan, reader.Read<int64_t>());
    case DOMAIN_BIG:
      return Integer(scan, reader.Read<uint64_t>());
    case DOMAIN_REAL:
      return Floating(scan, reader.Read<float>());
    case DOMAIN_DOUBLE:
      return Floating(scan, reader.Read<double>());
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return ReadDecimal(scan);
    case DOMAIN_DATE:
      return ReadDate(scan);
    case DOMAIN_TIMESTAMP:
      return ReadTimestamp(scan, scan.sinfo.datetime_format);
    case DOMAIN_TIME:
      return ReadTimestamp(scan, scan.sinfo.time_format);
    case DOMAIN_TIMESTAMP_ZONE:
      return ReadZonedTimestamp(scan);
    case DOMAIN_UUID:
      return ReadUuid(scan);
    default:
      scan.Error(msg::kLogUnsupportedDomain, domain);
      suicide(kScanCorrupt);
  }
}

// Fails as ReadNum does: on a digit above 99.
void SkipDecimal(a_readlog_info& scan) {
  std::array<uint8_t, sizeof(ap)> buffer;
  buffer[0] = scan.reader.RL_ReadChar();
  scan.stream.RL_Read(&buffer[1], size_t{1} + buffer[0]);
  // The digits start at index 2, behind the count and the one byte that is not a digit.
  const ByteView digits(&buffer[2], buffer[0]);
  if (std::ranges::any_of(digits, [](uint8_t digit) { return digit >= decimal::kBase; })) {
    suicide(kScanCorrupt);
  }
}

}  // namespace

void SkipColumnValue(a_readlog_info& scan, const a_log_column& column, bool is_blob) {
  const a_domain domain = column.domain.domain_id;
  if (IsString(domain)) return SkipColumnString(scan, column, is_blob);
  // A size of 0 means that the domain has no fixed size and needs one of the branches below. The
  // buffer is as large as the largest fixed size, so one read is enough.
  if (const size_t size = FixedSize(domain); size > 0) {
    std::array<char, kMostFixedSize> ignored;
    return scan.stream.RL_Read(ignored.data(), size);
  }
  if (domain == DOMAIN_NUMERIC || domain == DOMAIN_DECIMAL) return SkipDecimal(scan);
  // Going through `ReadScalar` makes an unsupported domain give the same error here as in a real
  // read.
  if (domain != DOMAIN_UUID) {
    (void)ReadScalar(scan, domain);  // which fails
    return;
  }
  if (scan.reader.ReadLength() != log_format::kUuidLength) suicide(kScanCorrupt);
  (void)scan.reader.Read<UuidBytes>();
}

a_log_value RL_ReadExpr(a_readlog_info& scan, a_domain domain) {
  return IsString(domain) ? ReadString(scan, domain) : ReadScalar(scan, domain);
}

void ReadColumnValue(a_readlog_info& scan, a_column_value& value) {
  const a_domain domain = value.cd->domain.domain_id;
  if (IsString(domain)) {
    ReadColumnString(scan, value);
  } else {
    value.data = ReadScalar(scan, domain);
  }
}

// Gives text even with `use_binary_values`, because checkpoint and connect records need it in
// either mode. `ReadDate` makes that choice before it calls this.
std::string_view DateText(a_readlog_info& scan, a_date date) {
  return TimeText(scan, jdatetotime(date), scan.sinfo.date_format);
}

}  // namespace admintool
