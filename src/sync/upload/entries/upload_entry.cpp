/*
 * Writes and reads image headers, and cuts a scan entry into its groups and images. Parsing goes
 * from the outside in: ParseScanEntry takes the prefix and the groups and leaves the rest as raw
 * image bytes, which ParseImages then splits. The resulting views point into the caller's bytes,
 * so those must outlive them.
 */
#include "sync/upload/entries/upload_entry.h"

namespace admintool::sync {

void LogsyncDataHdr::Store(uint8_t* to) const {
  to[0] = opcode;
  to[1] = to[2] = to[3] = 0;
  StoreLittle(to + 4, hdrAndRPSize);
  StoreLittle(to + 8, imageSize);
}

std::optional<LogsyncDataHdr> LogsyncDataHdr::Load(ByteView from) {
  if (from.size() < kImageHeaderSize) return std::nullopt;
  LogsyncDataHdr header{from[0], LoadLittle<uint32_t>(from.data() + 4),
                        LoadLittle<uint32_t>(from.data() + 8)};
  // The handles fill the span between the two sizes, so it must hold whole 8-byte handles: with 40
  // bytes of header and row, an image of 56 carries two handles and one of 50 is refused. The size
  // comparison comes first because the subtraction is unsigned.
  if (header.hdrAndRPSize < kImageHeaderSize || header.imageSize < header.hdrAndRPSize ||
      header.imageSize > from.size() ||
      (header.imageSize - header.hdrAndRPSize) % kBlobHandleSize != 0) {
    return std::nullopt;
  }
  return header;
}

std::optional<ImageView> ParseImage(ByteView data) {
  const auto header = LogsyncDataHdr::Load(data);
  if (!header) return std::nullopt;
  return ImageView{
      .opcode = header->opcode,
      .row = data.subspan(kImageHeaderSize, header->hdrAndRPSize - kImageHeaderSize),
      .handles = data.subspan(header->hdrAndRPSize, header->imageSize - header->hdrAndRPSize),
      .whole = data.first(header->imageSize)};
}

std::optional<EntryImages> ParseImages(ByteView data) {
  EntryImages images;
  const auto first = ParseImage(data);
  if (!first) return std::nullopt;
  images.first = *first;
  if (!HasAfterImage(first->opcode)) return images;
  images.second = ParseImage(data.subspan(first->whole.size()));
  if (!images.second) return std::nullopt;
  return images;
}

std::optional<ScanEntry> ParseScanEntry(ByteView entry) {
  ScanEntry parsed;
  if (!ParseScanEntry(entry, parsed)) return std::nullopt;
  return parsed;
}

bool ParseScanEntry(ByteView entry, ScanEntry& parsed) {
  ByteReader reader(entry);
  parsed.flags = reader.Read<uint8_t>();
  parsed.op_offset = reader.Read<uint64_t>();
  parsed.images = {};
  size_t groups = 0;
  bool sound = true;
  while (sound && reader.ok()) {
    const auto code = reader.Read<uint8_t>();
    if (code == kGroupEnd) break;
    const auto count = reader.Read<uint32_t>();
    // Checked before the ids are read, so a damaged count cannot make the vector grow without
    // bound: 10 remaining bytes allow at most 2 ids.
    sound = count <= reader.remaining() / 4;
    // Groups left from an earlier parse are filled again in place; the resize after the loop drops
    // the surplus.
    if (groups == parsed.groups.size()) parsed.groups.emplace_back();
    PublicationGroup& group = parsed.groups[groups++];
    group.code = code;
    group.pub_ids.clear();
    for (uint32_t n = 0; sound && n < count; ++n) group.pub_ids.push_back(reader.Read<uint32_t>());
  }
  parsed.groups.resize(groups);
  if (!sound || !reader.ok() || groups == 0) return false;
  parsed.images = entry.subspan(reader.position());
  return true;
}

}  // namespace admintool::sync
