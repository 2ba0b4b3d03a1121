// The letters with which sizes are abbreviated.
#pragma once

#include <cstdint>

#include "base/text/ascii.h"

namespace admintool {

// The factor of the unit k, m or g in either case; 0 for any other character.
constexpr uint32_t SizeUnitFactor(char unit) {
  constexpr uint32_t kKilo = 1024;
  switch (AsciiToLower(unit)) {
    case 'k':
      return kKilo;
    case 'm':
      return kKilo * kKilo;
    case 'g':
      return kKilo * kKilo * kKilo;
    default:
      return 0;
  }
}

}  // namespace admintool
