// A long value that a row does not hold, such as one that LOAD TABLE keeps in a scratch file while
// it reads it. Whoever stores or logs the row reads its bytes in pieces, and so never holds them
// all at once.
#pragma once

#include <cstdint>
#include <span>

#include "dbserver/types/status.h"

namespace dbserver {

class LongBytes {
 public:
  virtual ~LongBytes() = default;

  virtual uint64_t size() const = 0;
  // Fills `into` with the bytes from `offset` on, which lie within size().
  virtual Status Read(uint64_t offset, std::span<char> into) const = 0;
};

// The row holds an empty value of its column's domain at `position`, which stands for `bytes`.
struct LongValue {
  size_t position = 0;
  const LongBytes* bytes = nullptr;
};

}  // namespace dbserver
