// Packs one value of a log row, in the form in which a scan with binary values hands it over (the
// value's bytes as they lie in memory), into a packed row. The upload builder packs values that it
// reads from the database the same way.
#pragma once

#include <string>

#include "base/bytes.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

// Packs the value, and for a nullable column its null bit first; a long value packs only that
// bit. False, with `store` failed, when the bytes do not fit the domain or the row has no room.
bool EncodeValue(rp_store_info& store, a_defined_domain domain, bool nullable, bool is_null,
                 ByteView data);

// The text form of a bit string: one character "0" or "1" per bit, the most significant bit of
// each byte first, for the first `bit_count` bits of `bytes`.
void AppendBitText(std::string& text, ByteView bytes, uint64_t bit_count);

}  // namespace admintool::sync
