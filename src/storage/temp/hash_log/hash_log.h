// A page file of variable-length entries that are linked into chains by position. The heads of the
// chains are the user's, who sets an entry's next position before writing it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/function_ref.h"
#include "storage/temp/page_files/page_file.h"
#include "storage/temp/stores/entry_handle.h"

namespace admintool {

// The default is "none", which ends a chain.
struct a_hash_pos {
  uint32_t page_index = UINT32_MAX;
  uint16_t entry_offset = UINT16_MAX;

  bool operator==(const a_hash_pos&) const = default;
  bool is_none() const { return *this == a_hash_pos{}; }
};

class HashEntry {
 public:
  static constexpr uint32_t kFixedSize = 20;

  HashEntry() = default;
  HashEntry(HashEntry&&) = default;
  HashEntry& operator=(HashEntry&&) = default;

  a_v_entry_hdl GetRowHdl() const { return _rowHdl; }
  void SetRowHdl(a_v_entry_hdl handle) { _rowHdl = handle; }
  a_hash_pos GetNextHashEntry() const { return _nextHashEntry; }
  void SetNextHashEntry(a_hash_pos next) { _nextHashEntry = next; }

  // Where the entry was read from.
  a_hash_pos GetHashPos() const { return _entryPos; }

  // Data that was read is a copy in the entry, valid until the log is next used; when it crossed
  // a page end, the entry owns it.
  ByteView GetData() const { return _data; }
  uint32_t GetDataLen() const { return static_cast<uint32_t>(_data.size()); }
  uint32_t GetEntryLen() const { return kFixedSize + GetDataLen(); }
  bool GetDeletableData() const { return !owned_.empty() && _data.data() == owned_.data(); }

  // SetData refers to the caller's bytes; SetDeletableData takes them over; SetDataLen shortens.
  void SetData(ByteView data) { _data = data; }
  void SetDeletableData(std::vector<uint8_t> data) { _data = owned_ = std::move(data); }
  void SetDataLen(uint32_t length) { _data = _data.first(length); }

 private:
  friend class HashLog;

  a_v_entry_hdl _rowHdl;
  a_hash_pos _nextHashEntry;
  a_hash_pos _entryPos;
  ByteView _data;
  uint32_t _readDataLen = 0;
  std::vector<uint8_t> owned_;
  std::vector<uint8_t> copied_;  // data read from one page
};

class HashLog {
 public:
  explicit HashLog(VFileManager& manager);

  // Appends the entry and gives its position.
  a_hash_pos WriteEntry(const HashEntry& entry);

  // The same, keeping a chain on few pages: on the page of `hint`, an entry of the same chain, if
  // there is room, and otherwise where the chain has room to grow. The hint may be none.
  a_hash_pos WriteEntry(const HashEntry& entry, a_hash_pos hint);

  void ReadEntry(a_hash_pos position, HashEntry& entry);

  // Rewrites an entry where it was read: its row handle and next position and, with `write_data`,
  // its data, which must not have grown.
  void UpdateEntry(const HashEntry& entry, bool write_data);

  // Unlinks an entry that was read; `previous` is none for the first of its chain. The room of
  // deleted entries is counted and never used again.
  void DeleteEntry(const HashEntry& entry, a_hash_pos previous, a_hash_pos& head);

  // Searches the chain for the entry first. False when it is not there.
  bool DeleteEntry(a_hash_pos position, a_hash_pos& head);

  // Reads every entry in the order written, the deleted ones too, page after page. The entry
  // handed over is a copy that `visit` may change; `visit` may use the cache but not this log.
  void ForEachEntry(FunctionRef<void(HashEntry&)> visit);

  // Counts every entry as deleted, as unlinking each would, without reading one; the user empties
  // the chains' heads.
  void DeleteAllEntries();

  uint64_t GetDeletedBytes() const { return _deletedBytes; }
  uint32_t numPages() const { return _vfile->numPages(); }

 private:
  ByteView Encode(const HashEntry& entry, bool with_data);
  a_hash_pos Append(ByteView bytes);
  bool ReadFromOnePage(a_hash_pos position, HashEntry& entry);
  void Read(size_t& offset, MutableByteView bytes);
  void GoToPage(uint32_t index);
  void StartPage();
  size_t UsedLength() const;
  size_t UsedLengthOf(uint32_t index);
  void SetUsedLength(size_t length);

  const VEnvironment& env_;
  std::unique_ptr<VFile> _vfile;
  uint64_t _deletedBytes = 0;
  uint64_t live_bytes_ = 0;  // of the entries written and not deleted
  std::vector<uint8_t> encoded_;
};

}  // namespace admintool
