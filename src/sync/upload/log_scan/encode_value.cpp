/*
 * Turns one column value from its bytes in memory into the packed form of a row, and bit strings
 * into text. EncodeValue writes the null bit where the column has one, then lets EncodePresent
 * pick the writer for the domain, which reads fixed-size values through Load. A failure marks the
 * store as failed, so the caller can see it there as well as in the result.
 */
#include "sync/upload/log_scan/encode_value.h"

#include <algorithm>
#include <cstring>

namespace admintool::sync {
namespace {

constexpr uint32_t kMinutesPerDay = 1440;

template <typename T>
bool Load(ByteView data, T& value) {
  // Longer input is accepted and only its leading bytes are used. The copy also makes the read
  // independent of how the bytes are aligned.
  if (data.size() < sizeof value) return false;
  std::memcpy(&value, data.data(), sizeof value);
  return true;
}

// The value of a column that is not NULL.
bool EncodePresent(rp_store_info& store, a_defined_domain domain, ByteView data) {
  switch (domain) {
    case DOMAIN_S_SHORT: {
      int16_t value;
      return Load(data, value) && RPStoreSLong(store, value);
    }
    case DOMAIN_S_LONG: {
      int32_t value;
      return Load(data, value) && RPStoreSLong(store, value);
    }
    case DOMAIN_S_BIG: {
      int64_t value;
      return Load(data, value) && RPStoreSBig(store, value);
    }
    case DOMAIN_TINY:  // handed over as 16 bits, and never negative
    case DOMAIN_SHORT: {
      uint16_t value;
      return Load(data, value) && RPStoreLong(store, value);
    }
    case DOMAIN_LONG: {
      uint32_t value;
      return Load(data, value) && RPStoreLong(store, value);
    }
    case DOMAIN_BIG: {
      uint64_t value;
      return Load(data, value) && RPStoreBig(store, value);
    }
    case DOMAIN_BIT: {
      uint8_t value;
      return Load(data, value) && RPStoreBit(store, value);
    }
    case DOMAIN_REAL: {
      float value;
      return Load(data, value) && RPStoreReal(store, value);
    }
    case DOMAIN_DOUBLE: {
      double value;
      return Load(data, value) && RPStoreDouble(store, value);
    }
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      return RPStoreNumeric(store, data);
    case DOMAIN_DATE: {
      uint32_t date;
      return Load(data, date) && RPStoreDate(store, {date, 0});
    }
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME: {
      rp_dbt_datetime value;
      if (!Load(data, value.date) || !Load(data.subspan(4), value.seconds)) return false;
      // A time keeps only the minutes within its day: 3000 becomes 120.
      if (domain == DOMAIN_TIME) value.date %= kMinutesPerDay;
      return RPStoreDatetime(store, value);
    }
    case DOMAIN_TIMESTAMP_ZONE: {
      rp_dbt_datetimeoffset value;
      if (!Load(data, value.date) || !Load(data.subspan(4), value.seconds) ||
          !Load(data.subspan(8), value.offset)) {
        return false;
      }
      return RPStoreDateTimeOffset(store, value);
    }
    case DOMAIN_UUID:
      // The span below has a fixed extent, so its length must be right before it is built.
      if (data.size() != kRPUuidLength) return false;
      return RPStoreUUID_orv(store,
                             std::span<const uint8_t, kRPUuidLength>(data.data(), kRPUuidLength));
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_BINARY:
    case DOMAIN_VARBINARY:
    case DOMAIN_VARBITSTRING:
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
      return RPStoreBinary2(store, data);
    default:
      return true;  // a long value travels after the row; other domains are never synchronized
  }
}

}  // namespace

bool EncodeValue(rp_store_info& store, a_defined_domain domain, bool nullable, bool is_null,
                 ByteView data) {
  // Nothing is packed for such a domain, not even a null bit; the result only repeats whether the
  // store is still sound.
  if (!RPIsColumnDomain(domain)) return store.ok();
  if (nullable) {
    // The nullable writers read the null bit from the caller's bitmap.
    const uint8_t null_bit = is_null ? 1 : 0;
    const uint8_t* const nulls = store.nulls;
    // The writer is pointed at a one-bit bitmap, hence index 0. The caller's bitmap must be put
    // back before any return, since null_bit ends with this block.
    store.nulls = &null_bit;
    const bool written = RPStoreBlobIDNulls(store, 0);
    store.nulls = nulls;
    if (!written || is_null) return written;
  } else if (is_null) {
    store.failed = true;  // a column that cannot hold NULL
    return false;
  }
  if (EncodePresent(store, domain, data)) return true;
  // Load fails without touching the store, so the failure is recorded here for short input too.
  store.failed = true;
  return false;
}

void AppendBitText(std::string& text, ByteView bytes, uint64_t bit_count) {
  // Bits beyond the bytes are dropped: 3 bytes with a count of 30 give 24 characters.
  bit_count = std::min<uint64_t>(bit_count, uint64_t{bytes.size()} * 8);
  const size_t start = text.size();
  text.resize(start + bit_count);
  for (uint64_t bit = 0; bit < bit_count; ++bit) {
    // Bit 10, for example, is in byte 1 under the mask 0x20.
    text[start + bit] = (bytes[bit / 8] & (0x80U >> (bit % 8))) != 0 ? '1' : '0';
  }
}

}  // namespace admintool::sync
