// Decoding a packed row straight into the host variables of a statement. Every value is checked
// against the bytes left and against its variable's room before it is written; one that does not
// fit (a text longer than the column, a decimal beyond its precision) is refused with the row, as a
// damaged value is, and never cut.
#include <sqldef.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "locale/datetime/arithmetic.h"
#include "locale/datetime/calendar.h"
#include "locale/datetime/date.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/picture.h"
#include "locale/decimal/conversions.h"
#include "sync/download/domain_map.h"
#include "sync/download/domain_mapper.h"

namespace admintool::sync {

namespace {

constexpr int16_t kNull = -1;
constexpr const char* kZonePicture = "YYYY-MM-DD HH:NN:SS.Ssssss+HH:NN";

template <typename T>
void Put(const a_value_hold& slot, const T& value) {
  std::memcpy(slot.val, &value, sizeof value);
}

template <typename T, typename Read>
bool ReadInto(const a_value_hold& slot, Read read) {
  if (slot.len < static_cast<int16_t>(sizeof(T))) return false;
  T value{};
  if (!read(value)) return false;
  Put(slot, value);
  return true;
}

// A length-prefixed host value: a 16-bit length, then the bytes.
bool ReadCounted(rp_retrieve_info& info, const a_value_hold& slot, bool uuid) {
  if (slot.len < 0) return false;
  auto* base = static_cast<uint8_t*>(slot.val);
  const MutableByteView room(base + sizeof(a_sql_len), static_cast<size_t>(slot.len));
  size_t length = 0;
  if (!(uuid ? RPRetrieveUUID(info, room, length) : RPRetrieveBinary(info, room, length))) {
    return false;
  }
  const auto counted = static_cast<a_sql_len>(length);
  std::memcpy(base, &counted, sizeof counted);
  return true;
}

// The fields of a timestamp, as timestamptotime gives them. The rows of a download mostly come in
// the order of their key, so neighbours often share the minute whose calendar fields are dear to
// work out; the last one is kept for the thread.
datetime TimeOfStamp(const rp_dbt_datetime& value) {
  struct LastMinute {
    bool known = false;
    a_date date = 0;
    datetime time;
  };
  thread_local LastMinute last;
  if (!last.known || last.date != value.date) last = {true, value.date, jdatetotime(value.date)};
  datetime time = last.time;
  time.second = static_cast<uint8_t>(value.seconds / calendar::kMicrosPerSecond);
  time.microsecond = value.seconds % calendar::kMicrosPerSecond;
  return time;
}

bool ReadDatetime(rp_retrieve_info& info, const a_value_hold& slot) {
  if (slot.len < static_cast<int16_t>(sizeof(datetime))) return false;
  rp_dbt_datetime value;
  const bool ok =
      slot.type == DOMAIN_DATE ? RPRetrieveDate(info, value) : RPRetrieveDatetime(info, value);
  if (!ok) return false;
  datetime time = TimeOfStamp(value);
  if (slot.type == DOMAIN_TIME) {
    time.year = 0;
    time.month = 0;
    time.day_of_week = 0;
    time.day_of_year = 0;
    time.day = 0;
  }
  Put(slot, time);
  return true;
}

// The byte form of a number: a digit count, the sign and exponent byte, then base-100 digits
// from the lowest.
constexpr uint8_t kNumberSignBit = 0x80;  // set when the number is not negative
constexpr uint8_t kNumberExponent = 0x7F;
constexpr unsigned kCommonDigits = 32;
constexpr uint8_t kPackedPlus = 0xC;
constexpr uint8_t kPackedMinus = 0xD;

// The decimal digit of a number at a place (a power of ten), the number's lowest base-100 digit
// standing for 100^units.
int DigitAtPlace(std::span<const uint8_t> digits, int units, int place) {
  const int index = (place >> 1) - units;
  if (index < 0 || index >= static_cast<int>(digits.size())) return 0;
  return (place & 1) != 0 ? digits[index] / 10 : digits[index] % 10;
}

// Puts a common number (not zero, at most kCommonDigits digits, all of them sound) at the reader's
// position straight into the slot as packed decimal, as numtopack would after the checks of
// readNumeric. Gives nothing, having read nothing, for any other number or slot: those take the
// general way.
std::optional<bool> PackCommonNumber(rp_retrieve_info& info, const a_value_hold& slot) {
  if (info.failed || slot.len <= 0 || slot.scale < 0 || slot.scale > slot.len) return {};
  const auto left = static_cast<size_t>(info.end - info.input);
  if (left < 2) return {};
  const uint8_t* bytes = info.input;
  const unsigned count = bytes[0];
  const unsigned exponent = bytes[1] & kNumberExponent;
  if (count > kCommonDigits || left < 2 + count || exponent == 0) return {};
  std::span<const uint8_t> digits(bytes + 2, count);
  if (std::any_of(digits.begin(), digits.end(), [](uint8_t digit) { return digit >= 100; })) {
    return {};
  }
  while (!digits.empty() && digits.back() == 0) digits = digits.first(digits.size() - 1);
  unsigned lowest_digit = exponent;  // the biased exponent of the lowest digit that is not 0
  while (!digits.empty() && digits.front() == 0) {
    digits = digits.subspan(1);
    ++lowest_digit;
  }
  if (digits.empty() || lowest_digit > ap::kMaxExponent) return {};
  info.input += 2 + count;

  const int units = static_cast<int>(lowest_digit) - ap::kUnitsExponent;
  const int size = static_cast<int>(digits.size());
  const int highest = 2 * (units + size) - (digits.back() < 10 ? 2 : 1);
  const int lowest = 2 * units + (digits.front() % 10 == 0 ? 1 : 0);
  const auto prec = static_cast<unsigned>(slot.len);
  const auto scale = static_cast<unsigned>(slot.scale);
  const auto places = static_cast<unsigned>(std::max(0, -lowest));
  const auto whole = static_cast<unsigned>(std::max(0, highest + 1));
  if (places > scale || whole > prec - scale) return false;

  const uint8_t sign = (bytes[1] & kNumberSignBit) != 0 ? kPackedPlus : kPackedMinus;
  auto* pack = static_cast<uint8_t*>(slot.val);
  const auto packed = static_cast<int>(PackedSize(prec));
  int place = 2 * packed - 2 - static_cast<int>(scale);
  for (int i = 0; i < packed; ++i, place -= 2) {
    const int low_half = i + 1 < packed ? DigitAtPlace(digits, units, place - 1) : sign;
    pack[i] = static_cast<uint8_t>(DigitAtPlace(digits, units, place) << 4 | low_half);
  }
  return true;
}

void SetIndicator(const a_value_hold& slot, int16_t value) {
  if (slot.nulls != nullptr) *slot.nulls = value;
}

}  // namespace

bool RPDomainMapper::readNumeric(a_value_hold& slot) {
  if (const std::optional<bool> packed = PackCommonNumber(_strm.info(), slot)) return *packed;
  ap number;
  if (!RPRetrieveNumeric(_strm.info(), number)) return false;
  const auto prec = static_cast<unsigned>(slot.len);
  const auto scale = static_cast<unsigned>(slot.scale);
  unsigned places = 0;
  const unsigned whole = ilenscale(number, &places);
  if (slot.len <= 0 || slot.scale < 0 || scale > prec || places > scale || whole > prec - scale) {
    return false;
  }
  return numtopack(number, {static_cast<uint8_t*>(slot.val), PackedSize(prec)}, prec, scale);
}

// The local time of the instant, with its offset, as text.
bool RPDomainMapper::readZoned(a_value_hold& slot) {
  rp_dbt_datetimeoffset value;
  if (!RPRetrieveDateTimeOffset(_strm.info(), value)) return false;
  a_timestamp local{.date = value.date, .seconds = value.seconds};
  timestamp_DATEADD(a_date_func_arg::kMinute, value.offset, local);
  char text[kZoneTextLength + 1] = {};
  const size_t length =
      std::min<size_t>(timetostring_ex(timestamptotime(local), {text, kZoneTextLength},
                                       kZonePicture, OSJDate.names(), nullptr, value.offset),
                       kZoneTextMost);
  if (slot.len < static_cast<int16_t>(length)) return false;
  const auto counted = static_cast<a_sql_len>(length);
  auto* base = static_cast<uint8_t*>(slot.val);
  std::memcpy(base, &counted, sizeof counted);
  std::memcpy(base + sizeof counted, text, length);
  return true;
}

bool RPDomainMapper::readValue(a_value_hold& slot) {
  rp_retrieve_info& info = _strm.info();
  switch (slot.type) {
    case DOMAIN_S_SHORT:
      return ReadInto<int16_t>(slot, [&](int16_t& v) { return RPRetrieveSShort(info, v); });
    case DOMAIN_S_LONG:
      return ReadInto<int32_t>(slot, [&](int32_t& v) { return RPRetrieveSLong(info, v); });
    case DOMAIN_S_BIG:
      return ReadInto<int64_t>(slot, [&](int64_t& v) { return RPRetrieveSBig(info, v); });
    case DOMAIN_TINY:
      return ReadInto<uint8_t>(slot, [&](uint8_t& v) { return RPRetrieveTiny(info, v); });
    case DOMAIN_SHORT:
      return ReadInto<uint16_t>(slot, [&](uint16_t& v) { return RPRetrieveShort(info, v); });
    case DOMAIN_LONG:
      return ReadInto<uint32_t>(slot, [&](uint32_t& v) { return RPRetrieveLong(info, v); });
    case DOMAIN_BIG:
      return ReadInto<uint64_t>(slot, [&](uint64_t& v) { return RPRetrieveBig(info, v); });
    case DOMAIN_BIT:
      return ReadInto<uint8_t>(slot, [&](uint8_t& v) { return RPRetrieveBit(info, v); });
    case DOMAIN_REAL:
      return ReadInto<float>(slot, [&](float& v) { return RPRetrieveReal(info, v); });
    case DOMAIN_DOUBLE:
      return ReadInto<double>(slot, [&](double& v) { return RPRetrieveDouble(info, v); });
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return readNumeric(slot);
    case DOMAIN_DATE:
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIMESTAMP_STRUCT:
    case DOMAIN_TIME:
      return ReadDatetime(info, slot);
    case DOMAIN_TIMESTAMP_ZONE:
      return readZoned(slot);
    case DOMAIN_UUID:
      return ReadCounted(info, slot, true);
    case DOMAIN_ANY:
    case DOMAIN_BASE100:
    case DOMAIN_VARIABLE:
    case DOMAIN_JAVA:
      return true;
    default:
      // The long values follow the row; the domains above the strings have no value bytes.
      if (RPIsLongDomain(slot.type) || slot.type >= DOMAIN_ROWTYPE) return true;
      return ReadCounted(info, slot, false);
  }
}

// The row's raw bytes up to its last key value, against the keys of the pending upload.
bool RPDomainMapper::checkConflict() {
  const ByteView key = _strm.GetPkey();
  if (_strm.is_error()) return false;
  if (_merger->RowExists(*_pkInfo, key)) _conflictDetected = true;
  return true;
}

int RPDomainMapper::populate() {
  _conflictDetected = false;
  _blobCnt = 0;
  const std::span<a_value_hold> slots = _varData.window();
  for (size_t index = 0; index < slots.size(); ++index) {
    a_value_hold& slot = slots[index];
    const bool is_long = RPIsLongDomain(slot.type);
    if (is_long) {
      ++_blobCnt;
      slot.skip_blob = 0;
    }
    bool is_null = false;
    if (slot.is_nullable && !RPRetrieveNullBit(_strm.info(), is_null)) {
      _strm.CheckValue();
      return 0;
    }
    if (is_null) {
      SetIndicator(slot, kNull);
      if (is_long) slot.skip_blob = 1;
    } else {
      if (!_strm.ensureBufferedData(RPInputSyncStream::kBeforeValue)) {
        SetIndicator(slot, kNull);
        return 0;
      }
      const bool read = readValue(slot);
      if (!read) _strm.Refuse();
      if (!_strm.CheckValue()) return 0;
      SetIndicator(slot, 0);
    }
    if (_pkInfo != nullptr && _merger != nullptr && _pkInfo->pkColCnt == index + 1 &&
        !checkConflict()) {
      return 0;
    }
  }
  return 1;
}

int SkipBlobDomainMapper::populate() {
  for (const a_value_hold& slot : _varData.window()) {
    if (RPIsLongDomain(slot.type) && !slot.skip_blob && !_strm.SkipLongValue()) return 0;
  }
  return _strm.is_error() ? 0 : 1;
}

}  // namespace admintool::sync
