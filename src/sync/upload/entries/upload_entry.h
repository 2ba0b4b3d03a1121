// The upload entry: what the log-scan back-end writes for each synchronized row operation, and
// what the merge stores keep per key. docs/upload-entries.md has the layout.
//
// A row entry of the scan is a flags byte, the operation's log offset, one to three publication
// groups (code, count, ids), the terminator and one or two images. An image is a 12-byte header,
// a packed row and an 8-byte handle per stored long value. All integers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/text/redo_pos.h"
#include "sync/upload/entries/blob_store.h"

namespace admintool::sync {

// Image opcodes, which are also the codes of the first group kind.
enum : uint8_t {
  kImageInsert = 1,
  kImageDelete = 2,
  kImageUpdate = 3,  // the before image; the after image follows with opcode 1
};

// Publication group codes.
enum : uint8_t {
  kGroupInsert = 1,
  kGroupDelete = 2,
  kGroupUpdate = 3,
  kGroupSubsetInsert = 18,  // for a publication whose subset does not hold the row
  kGroupSubsetUpdate = 19,
  kGroupSubsetDelete = 20,
  kGroupAlreadySent = 22,  // the operation's transaction is covered by the progress
  kGroupEnd = 23,
  kGroupNotUploaded = 24,  // an included publication that is not being uploaded
};

// Bit 0 of the flags byte: a trigger delete that was kept.
inline constexpr uint8_t kEntryTriggerFlag = 1;

inline constexpr size_t kEntryPrefixSize = 1 + 8;  // flags and operation offset
inline constexpr size_t kImageHeaderSize = 12;
inline constexpr uint32_t kNoTableId = UINT32_MAX;  // the id of a merge store's row entries

// Whether an image of this opcode or entry code is followed by an after image.
constexpr bool HasAfterImage(uint8_t code) {
  return code == kImageUpdate || code == kGroupSubsetUpdate;
}

// `LogsyncDataHdr`: opcode, 3 bytes of padding, header and packed row size, image size (both
// including the header; the image also its handles).
struct LogsyncDataHdr {
  uint8_t opcode = 0;
  uint32_t hdrAndRPSize = kImageHeaderSize;
  uint32_t imageSize = kImageHeaderSize;

  void Store(uint8_t* to) const;
  static std::optional<LogsyncDataHdr> Load(ByteView from);
};

// One image of an entry, checked against the bytes that hold it.
struct ImageView {
  uint8_t opcode = 0;
  ByteView row;      // the packed row
  ByteView handles;  // kBlobHandleSize bytes each
  ByteView whole;    // header, row and handles

  size_t HandleCount() const { return handles.size() / kBlobHandleSize; }
  SyncBlobHdl Handle(size_t index) const {
    return LoadBlobHandle(handles.data() + index * kBlobHandleSize);
  }
};

// The first image at the start of `data` and, when its opcode says so, the second behind it.
// Nothing when the sizes do not fit the bytes.
struct EntryImages {
  ImageView first;
  std::optional<ImageView> second;
};
std::optional<ImageView> ParseImage(ByteView data);
std::optional<EntryImages> ParseImages(ByteView data);

// One publication group of a scan entry.
struct PublicationGroup {
  uint8_t code = 0;
  std::vector<uint32_t> pub_ids;
};

// A scan entry taken apart, for readers of the replayed entries. The second form parses into
// `parsed`, keeping the room of its groups, and says whether the entry was sound.
struct ScanEntry {
  uint8_t flags = 0;
  a_redo_pos op_offset = 0;
  std::vector<PublicationGroup> groups;
  ByteView images;  // the first image and what follows
};
std::optional<ScanEntry> ParseScanEntry(ByteView entry);
bool ParseScanEntry(ByteView entry, ScanEntry& parsed);

}  // namespace admintool::sync
