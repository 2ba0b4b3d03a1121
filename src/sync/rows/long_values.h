// Long values travel behind their row as pieces: a 2-byte length, most significant byte first,
// then that many bytes; a zero length ends the value, so an empty value is the zero length alone
// and a NULL one (its null bit is in the row) has no pieces at all.
#pragma once

#include <optional>
#include <vector>

#include "base/bytes.h"

namespace admintool {

inline constexpr size_t kLongPieceMost = 0xFFFF;

// Appends the value's pieces, each of at most `piece` bytes (1 to kLongPieceMost), and the end.
void AppendLongValue(std::vector<uint8_t>& out, ByteView value, size_t piece = kLongPieceMost);

// Reads one whole value, up to `most` bytes. Nothing, with the reader failed, when it is cut off
// or longer.
std::optional<std::vector<uint8_t>> ReadLongValue(ByteReader& reader, size_t most);

}  // namespace admintool
