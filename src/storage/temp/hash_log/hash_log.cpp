#include "storage/temp/hash_log/hash_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace admintool {
namespace {

// A page begins with the count of its bytes in use, these two included.
constexpr size_t kPageHeaderSize = sizeof(uint16_t);

// A chain that cannot stay on its page moves to the last page only if that is nearly empty.
constexpr size_t kNearlyEmpty = 256;

struct FixedPart {
  a_v_entry_hdl row;
  a_hash_pos next;
  uint32_t data_length = 0;
};
static_assert(sizeof(FixedPart) == HashEntry::kFixedSize);

}  // namespace

HashLog::HashLog(VFileManager& manager)
    : env_(manager.env()), _vfile(manager.create(TC_HASH_PAGE)) {
  SetUsedLength(kPageHeaderSize);
}

a_hash_pos HashLog::WriteEntry(const HashEntry& entry) {
  const ByteView bytes = Encode(entry, true);
  live_bytes_ += bytes.size();
  _vfile->readLastPage();
  if (kTempPageSize - UsedLength() < HashEntry::kFixedSize) StartPage();
  return Append(bytes);
}

a_hash_pos HashLog::WriteEntry(const HashEntry& entry, a_hash_pos hint) {
  const ByteView bytes = Encode(entry, true);
  live_bytes_ += bytes.size();
  if (!hint.is_none()) {
    GoToPage(hint.page_index);
    if (kTempPageSize - UsedLength() >= bytes.size() + HashEntry::kFixedSize) return Append(bytes);
  }
  _vfile->readLastPage();
  if (UsedLength() > kNearlyEmpty) StartPage();
  return Append(bytes);
}

void HashLog::ReadEntry(a_hash_pos position, HashEntry& entry) {
  if (ReadFromOnePage(position, entry)) return;
  GoToPage(position.page_index);
  size_t offset = position.entry_offset;
  std::array<uint8_t, HashEntry::kFixedSize> bytes{};
  Read(offset, bytes);
  const auto fixed = std::bit_cast<FixedPart>(bytes);
  entry._rowHdl = fixed.row;
  entry._nextHashEntry = fixed.next;
  entry._entryPos = position;
  entry._readDataLen = fixed.data_length;
  if (offset + fixed.data_length <= UsedLength()) {
    entry._data = ByteView(_vfile->page()).subspan(offset, fixed.data_length);
    return;
  }
  env_.Allocating([&] { entry.owned_.resize(fixed.data_length); });
  Read(offset, entry.owned_);
  entry._data = entry.owned_;
}

// An entry that lies on one page is copied from the page where it lies, which stays where it is, so
// that a walk along a chain leaves the page being filled current. False for one that does not.
bool HashLog::ReadFromOnePage(a_hash_pos position, HashEntry& entry) {
  if (position.page_index >= _vfile->numPages()) env_.Fatal(StoreFailure::kOperation);
  const TempPage& page = _vfile->View(position.page_index);
  const size_t used = LoadLittle<uint16_t>(page.data());
  const size_t offset = position.entry_offset;
  if (offset + HashEntry::kFixedSize > used) return false;
  FixedPart fixed;
  std::memcpy(&fixed, &page[offset], sizeof fixed);
  if (offset + HashEntry::kFixedSize + fixed.data_length > used) return false;
  const uint8_t* data = &page[offset + HashEntry::kFixedSize];
  env_.Allocating([&] { entry.copied_.assign(data, data + fixed.data_length); });
  entry._rowHdl = fixed.row;
  entry._nextHashEntry = fixed.next;
  entry._entryPos = position;
  entry._readDataLen = fixed.data_length;
  entry._data = entry.copied_;
  return true;
}

void HashLog::UpdateEntry(const HashEntry& entry, bool write_data) {
  if (write_data && entry.GetDataLen() > entry._readDataLen) env_.Fatal(StoreFailure::kOperation);
  ByteView bytes = Encode(entry, write_data);
  if (write_data) live_bytes_ = live_bytes_ + entry.GetDataLen() - entry._readDataLen;
  uint32_t page = entry._entryPos.page_index;
  for (size_t offset = entry._entryPos.entry_offset; !bytes.empty(); offset = kPageHeaderSize) {
    GoToPage(page++);
    const size_t count = std::min(bytes.size(), kTempPageSize - offset);
    std::memcpy(&_vfile->page()[offset], bytes.data(), count);
    _vfile->markChanged();
    bytes = bytes.subspan(count);
  }
}

void HashLog::DeleteEntry(const HashEntry& entry, a_hash_pos previous, a_hash_pos& head) {
  _deletedBytes += entry.GetEntryLen();
  live_bytes_ -= entry.GetEntryLen();
  if (previous.is_none()) {
    head = entry._nextHashEntry;
    return;
  }
  HashEntry predecessor;
  ReadEntry(previous, predecessor);
  predecessor._nextHashEntry = entry._nextHashEntry;
  UpdateEntry(predecessor, false);
}

bool HashLog::DeleteEntry(a_hash_pos position, a_hash_pos& head) {
  HashEntry entry;
  a_hash_pos previous;
  for (a_hash_pos at = head; !at.is_none(); at = entry._nextHashEntry) {
    ReadEntry(at, entry);
    if (at == position) {
      DeleteEntry(entry, previous, head);
      return true;
    }
    previous = at;
  }
  return false;
}

// An entry goes on to the next page only from a page filled to its end, at offset 2.
void HashLog::ForEachEntry(FunctionRef<void(HashEntry&)> visit) {
  HashEntry entry;
  uint32_t index = 0;
  size_t offset = kPageHeaderSize;
  while (index < numPages()) {
    if (offset >= UsedLengthOf(index)) {
      ++index;
      offset = kPageHeaderSize;
      continue;
    }
    ReadEntry({index, static_cast<uint16_t>(offset)}, entry);
    size_t rest = entry.GetEntryLen();
    for (size_t used = UsedLengthOf(index); offset + rest > used; used = UsedLengthOf(index)) {
      rest -= used - offset;
      ++index;
      offset = kPageHeaderSize;
    }
    offset += rest;
    visit(entry);
  }
}

void HashLog::DeleteAllEntries() {
  _deletedBytes += live_bytes_;
  live_bytes_ = 0;
}

// The stored form, made before any page moves, since the entry's data may lie in the page buffer.
// Without the data it also lacks the data's length.
ByteView HashLog::Encode(const HashEntry& entry, bool with_data) {
  const FixedPart fixed{entry._rowHdl, entry._nextHashEntry, entry.GetDataLen()};
  const size_t size = with_data ? entry.GetEntryLen() : offsetof(FixedPart, data_length);
  env_.Allocating([&] { encoded_.resize(size); });
  std::memcpy(encoded_.data(), &fixed, std::min(size, sizeof fixed));
  if (with_data) std::copy(entry._data.begin(), entry._data.end(), encoded_.begin() + sizeof fixed);
  return encoded_;
}

// Adds to the current page. Only the last page may be filled to its end.
a_hash_pos HashLog::Append(ByteView bytes) {
  const a_hash_pos position{_vfile->currentIndex(), static_cast<uint16_t>(UsedLength())};
  while (!bytes.empty()) {
    const size_t used = UsedLength();
    const size_t count = std::min(bytes.size(), kTempPageSize - used);
    std::memcpy(&_vfile->page()[used], bytes.data(), count);
    SetUsedLength(used + count);
    bytes = bytes.subspan(count);
    if (used + count == kTempPageSize) StartPage();
  }
  return position;
}

void HashLog::Read(size_t& offset, MutableByteView bytes) {
  while (!bytes.empty()) {
    if (offset >= UsedLength()) {
      GoToPage(_vfile->currentIndex() + 1);
      offset = kPageHeaderSize;
    }
    const size_t count = std::min(bytes.size(), UsedLength() - offset);
    std::memcpy(bytes.data(), &_vfile->page()[offset], count);
    offset += count;
    bytes = bytes.subspan(count);
  }
}

void HashLog::GoToPage(uint32_t index) {
  if (!_vfile->readFromIndex(index)) env_.Fatal(StoreFailure::kOperation);
}

void HashLog::StartPage() {
  _vfile->newPage();
  SetUsedLength(kPageHeaderSize);
}

size_t HashLog::UsedLength() const { return LoadLittle<uint16_t>(_vfile->page().data()); }

size_t HashLog::UsedLengthOf(uint32_t index) {
  return LoadLittle<uint16_t>(_vfile->View(index).data());
}

void HashLog::SetUsedLength(size_t length) {
  StoreLittle(_vfile->page().data(), static_cast<uint16_t>(length));
  _vfile->markChanged();
}

}  // namespace admintool
