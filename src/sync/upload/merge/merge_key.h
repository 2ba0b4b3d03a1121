// The key under which the merge store keeps a row: the table id packed as an unsigned number, the
// key columns' bits of the row's bit area and the key columns' values, copied from the row.
// Packed rows hold the key columns first, in the bit area as among the values, so the key is made
// of two prefixes of the row. Keys compare as bytes, whatever the collation.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

struct KeyColumn {
  a_defined_domain domain = DOMAIN_ANY;  // as the column is packed
  bool nullable = false;
};

// What the merge store must know of a table to find the key in its rows.
struct MergeKeyShape {
  uint32_t table_id = 0;
  rp_length bit_bytes = 0;       // the bit area of the table's packed rows
  std::vector<KeyColumn> key;    // the key columns, in upload order
  rp_bit_index KeyBits() const;  // what the key columns take of the bit area
};

// The bytes of a key. False when the row is too short for its key.
bool BuildMergeKey(const MergeKeyShape& shape, ByteView row, std::vector<uint8_t>& key);

// The same for a downloaded row of `pk_bits` key bits and a bit area of `bit_bytes`, whose values
// are those of the key, behind the packed table id `prefix`.
void BuildKeyFromParts(ByteView prefix, rp_bit_index pk_bits, rp_length bit_bytes, ByteView row,
                       std::vector<uint8_t>& key);

// Takes one value of the domain off the row, the null bit first for a nullable column.
bool RPSkipValue(rp_retrieve_info& info, a_defined_domain domain, bool nullable);

}  // namespace admintool::sync
