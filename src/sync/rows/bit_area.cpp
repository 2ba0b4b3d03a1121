// The bits that each column reserves in the bit area.
#include "base/failure/assertion.h"
#include "sync/rows/packed_row.h"

namespace admintool {

namespace {

enum class Reservation : uint8_t { kNone, kNullOnly, kNullAndOne };

// Nothing for what is no column domain. The geometry reserves a bit that it never uses, which
// peers count alike.
constexpr Reservation ReservationOf(a_defined_domain domain) {
  switch (domain) {
    case DOMAIN_S_SHORT:
    case DOMAIN_S_LONG:
    case DOMAIN_ST_GEOMETRY:
    case DOMAIN_S_BIG:
    case DOMAIN_BIT:
    case DOMAIN_TIMESTAMP_ZONE:
      return Reservation::kNullAndOne;
    case DOMAIN_ANY:
    case DOMAIN_BASE100:
    case DOMAIN_TIMESTAMP_STRUCT:
    case DOMAIN_VARIABLE:
    case DOMAIN_ROWTYPE:
    case DOMAIN_VARRAY:
    case DOMAIN_TABLE:
      return Reservation::kNone;
    default:
      return domain >= DOMAIN_BOOKMARK ? Reservation::kNone : Reservation::kNullOnly;
  }
}

}  // namespace

bool RPIsColumnDomain(a_defined_domain domain) {
  return ReservationOf(domain) != Reservation::kNone;
}

rp_bit_index RPBitsForDomain(a_defined_domain domain, bool nullable) {
  const Reservation reservation = ReservationOf(domain);
  UT_ASSERT(reservation != Reservation::kNone);
  return (reservation == Reservation::kNullAndOne ? 1 : 0) + (nullable ? 1 : 0);
}

}  // namespace admintool
