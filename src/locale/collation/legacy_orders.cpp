/*
 * Finds a built-in byte order by label: one embedded zlib stream is inflated and its entries are
 * scanned from the start until a label matches, ignoring case. An entry is a length byte, that
 * many label bytes and a raw a_packed_collation_order. A custom collation copies its own order and
 * skips the scan.
 */
#include "locale/collation/legacy_orders.h"

#include "base/streams/memory_streams.h"
#include "base/streams/zip_streams.h"
#include "base/text/ascii.h"
#include "locale/charset/info/collation_info.h"

namespace admintool {

ByteView compressed_legacy_collations() {
  static constexpr uint8_t kStream[] = {
#include "locale/collation/legacy_orders.inc"
  };
  return kStream;
}

bool CollationInfo::get_packed_legacy_collation(std::string_view orv_label,
                                                a_packed_collation_order* packed) {
  UTBufIStream compressed(compressed_legacy_collations());
  UTZipDecompressIStream entries(compressed, UTZipAlgorithm::DECOMPRESS_ZIP);
  for (uint8_t length; entries.get(length) == 1;) {
    char label[UINT8_MAX];
    a_packed_collation_order order;
    // An entry cut short ends the search as not found; *packed is written on a match alone.
    if (entries.get(label, length) != length || entries.get(&order, sizeof order) != sizeof order) {
      break;
    }
    if (EqualsIgnoreCase({label, length}, orv_label)) {
      *packed = order;
      return true;
    }
  }
  return false;
}

bool CollationInfo::get_packed_legacy_collation(a_packed_collation_order* packed) const {
  if (!custom()) return get_packed_legacy_collation(orv_collation_label(), packed);
  *packed = *get_packed_collation_for_custom_collation();
  return true;
}

bool CollationInfo::Get_10x_UTF8_nchar_bug_packed_legacy_collation(
    a_packed_collation_order* packed) {
  return get_packed_legacy_collation(kLegacyNcharOrderLabel, packed);
}

}  // namespace admintool
