#include "sync/rows/long_values.h"

#include <algorithm>

namespace admintool {

void AppendLongValue(std::vector<uint8_t>& out, ByteView value, size_t piece) {
  piece = std::clamp<size_t>(piece, 1, kLongPieceMost);
  ByteWriter writer(out, std::endian::big);
  for (size_t at = 0; at < value.size(); at += piece) {
    const ByteView part = value.subspan(at, std::min(piece, value.size() - at));
    writer.Write(static_cast<uint16_t>(part.size()));
    writer.WriteBytes(part);
  }
  writer.Write(uint16_t{0});
}

// The lengths are read as big-endian whatever byte order the reader was made for.
std::optional<std::vector<uint8_t>> ReadLongValue(ByteReader& reader, size_t most) {
  std::vector<uint8_t> value;
  while (reader.ok()) {
    const ByteView head = reader.ReadBytes(2);
    const uint16_t length = head.empty() ? 0 : LoadBig<uint16_t>(head.data());
    if (!reader.ok()) break;
    if (length == 0) return value;
    if (length > most - value.size()) break;
    const ByteView part = reader.ReadBytes(length);
    value.insert(value.end(), part.begin(), part.end());
  }
  reader.Fail();
  return std::nullopt;
}

}  // namespace admintool
