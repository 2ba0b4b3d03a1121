// The password block of the synchronization protocol: the password's 2-byte length, its bytes and
// zero filler, scrambled so that the server can undo it. The scrambling hides a password from a
// casual look at the wire and is no cipher; docs/sync-protocol.md gives it with test vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace admintool::sync {

// The block length for a password of `length` bytes: rounded down to a multiple of 10, plus 12.
constexpr size_t PasswordBlockLength(size_t length) { return length / 10 * 10 + 12; }

// The scrambled block; nothing when the password is too long for a block.
std::optional<std::vector<uint8_t>> MakePasswordBlock(std::string_view password);

// Scrambles or unscrambles a block in place: the same pass does both.
void ScramblePasswordBlock(MutableByteView block);

}  // namespace admintool::sync
