#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace admintool {

// The older cipher: moves and offsets the bytes between the two skips, in an order that depends on
// `key`. The key -k undoes the key k, and 0 changes nothing. It hides data from a glance, no more.
void do_legacy_encrypt(MutableByteView buffer, size_t skipBytesHead, size_t skipBytesTail,
                       int32_t key);

}  // namespace admintool
