/*
 * Cuts a merge key out of a packed row without decoding it into column values. BuildMergeKey walks
 * the key columns with RPSkipValue only to learn where their values end, then hands that stretch
 * of the row to BuildKeyFromParts. Callers that already know the sizes can enter there directly,
 * and both ways must give identical bytes for the same key, since keys are compared bytewise.
 */
#include "sync/upload/merge/merge_key.h"

#include <algorithm>
#include <array>

namespace admintool::sync {
namespace {

constexpr size_t kMaxPackedTableId = 5;

// A string's packed form: its length as a varint, then its bytes.
bool SkipString(rp_retrieve_info& info) {
  uint32_t length = 0;
  if (!RPRetrieveUINT32(info, length)) return false;
  // Compared with what remains before the pointer moves, so a corrupt length cannot carry it past
  // the end. The failed flag matters as much as the result, because BuildMergeKey looks only at
  // the reader's state.
  if (length > static_cast<size_t>(info.end - info.input)) {
    info.failed = true;
    return false;
  }
  info.input += length;
  return true;
}

bool SkipPresent(rp_retrieve_info& info, a_defined_domain domain) {
  switch (domain) {
    case DOMAIN_S_SHORT: {
      int16_t value;
      return RPRetrieveSShort(info, value);
    }
    case DOMAIN_S_LONG: {
      int32_t value;
      return RPRetrieveSLong(info, value);
    }
    case DOMAIN_S_BIG: {
      int64_t value;
      return RPRetrieveSBig(info, value);
    }
    case DOMAIN_TINY:
    case DOMAIN_SHORT:
    case DOMAIN_LONG: {
      uint32_t value;
      return RPRetrieveLong(info, value);
    }
    case DOMAIN_BIG: {
      uint64_t value;
      return RPRetrieveBig(info, value);
    }
    case DOMAIN_BIT: {
      uint8_t value;
      return RPRetrieveBit(info, value);
    }
    case DOMAIN_REAL: {
      float value;
      return RPRetrieveReal(info, value);
    }
    case DOMAIN_DOUBLE: {
      double value;
      return RPRetrieveDouble(info, value);
    }
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL: {
      ap value;
      return RPRetrieveNumeric(info, value);
    }
    case DOMAIN_DATE: {
      rp_dbt_datetime value;
      return RPRetrieveDate(info, value);
    }
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME: {
      rp_dbt_datetime value;
      return RPRetrieveDatetime(info, value);
    }
    case DOMAIN_TIMESTAMP_ZONE: {
      rp_dbt_datetimeoffset value;
      return RPRetrieveDateTimeOffset(info, value);
    }
    case DOMAIN_UUID: {
      std::array<uint8_t, kRPUuidLength> value;
      size_t length = 0;
      return RPRetrieveUUID(info, value, length);
    }
    default:
      if (RPIsLongDomain(domain)) return true;  // its bytes travel after the row
      return SkipString(info);
  }
}

}  // namespace

rp_bit_index MergeKeyShape::KeyBits() const {
  rp_bit_index bits = 0;
  for (const KeyColumn& column : key) bits += RPBitsForDomain(column.domain, column.nullable);
  return bits;
}

bool RPSkipValue(rp_retrieve_info& info, a_defined_domain domain, bool nullable) {
  if (nullable) {
    bool is_null = false;
    if (!RPRetrieveNullBit(info, is_null)) return false;
    // A null takes its bit and no value bytes.
    if (is_null) return true;
  }
  return SkipPresent(info, domain);
}

void BuildKeyFromParts(ByteView prefix, rp_bit_index pk_bits, rp_length bit_bytes, ByteView row,
                       std::vector<uint8_t>& key) {
  const size_t wanted = (pk_bits + size_t{7}) / 8;
  const size_t key_bytes = std::min(wanted, row.size());
  const ByteView values = row.subspan(std::min<size_t>(bit_bytes, row.size()));
  key.assign(prefix.begin(), prefix.end());
  key.insert(key.end(), row.begin(), row.begin() + key_bytes);
  // The last bit byte may also hold bits of non-key columns, which would give one key several
  // forms. With 10 key bits, two bytes are copied and the second is masked with 0x03. A multiple
  // of 8 needs no mask, and the computed one would be 0 and wipe the byte.
  if (pk_bits % 8 != 0 && key_bytes == wanted) {
    key.back() &= static_cast<uint8_t>((1U << (pk_bits % 8)) - 1);
  }
  key.insert(key.end(), values.begin(), values.end());
}

bool BuildMergeKey(const MergeKeyShape& shape, ByteView row, std::vector<uint8_t>& key) {
  rp_retrieve_info info;
  RPRetrieveInit(info, 0, nullptr, row, shape.bit_bytes);
  for (const KeyColumn& column : shape.key) RPSkipValue(info, column.domain, column.nullable);
  if (!info.ok() || row.size() < shape.bit_bytes) return false;

  std::array<uint8_t, kMaxPackedTableId> table_id;
  rp_store_info store;
  RPStoreInit(store, 0, table_id, nullptr, 0);
  RPStoreLong(store, shape.table_id);
  // Counted from the row's start, so the bit area is included: with 2 bit bytes and 6 bytes of key
  // values it is 8, and BuildKeyFromParts takes bytes 2 to 7 as values.
  const auto values_end = static_cast<size_t>(info.input - row.data());
  BuildKeyFromParts(ByteView(table_id).first(store.len), shape.KeyBits(), shape.bit_bytes,
                    row.first(values_end), key);
  return true;
}

}  // namespace admintool::sync
