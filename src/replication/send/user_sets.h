// Sets of remote users, by user id.
#pragma once

#include <cstdint>

#include "base/containers/bit_set.h"

namespace admintool {

template <typename Visit>
void ForEachUser(const BitSet& users, Visit visit) {
  uint32_t user = 0;
  for (users.initLoopPos(user); users.nextSetBit(user);) visit(user);
}

inline bool IsEmpty(const BitSet& users) { return users.isEmpty(); }

}  // namespace admintool
