// The replay of a store, forward and in reverse, and of a long value.
#include <tuple>

#include "storage/temp/stores/store.h"
#include "storage/temp/stores/store_admin.h"
#include "storage/temp/stores/store_page.h"

namespace admintool {

// Works on a copy of each page, so that the output function may read the store meanwhile.
class VStore::Replay {
 public:
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the copy is filled before it is read
  Replay(VStore& store, const a_output_data& common, Output output)
      : file_(store._vfile), data_(common), output_(output) {}

  bool Forward() { return OutputRange(kFirst, End()); }

  // The pieces of an entry, and the entries of a group, form a unit that keeps its order.
  bool Backward() {
    Place unit_end = End();
    for (uint32_t page = file_.numPages(); page-- > 0;) {
      for (uint32_t number = Page(page).count(); number > 0; --number) {
        const page_offset slot = Page(page).slot(number);
        if (slot.was_continued || slot.group_was_continued) continue;
        if (!OutputRange({page, number}, unit_end)) return false;
        unit_end = {page, number};
      }
    }
    return true;
  }

  // The first entry is the value's header.
  bool LongValue() {
    ByteReader header(AsBytes(Page(0).piece(1)));
    data_.blob_header.total_blob_len = header.Read<uint32_t>();
    data_.blob_header.datatype = header.Read<uint32_t>();
    return OutputRange({0, 2}, End());
  }

 private:
  struct Place {
    uint32_t page;
    uint32_t slot;
    bool operator<(Place other) const {
      return std::tie(page, slot) < std::tie(other.page, other.slot);
    }
  };
  static constexpr Place kFirst = {0, 1};

  Place End() const { return {file_.numPages(), 1}; }

  StorePage Page(uint32_t index) {
    if (index != copied_) file_.copyPage(index, copy_);
    copied_ = index;
    return StorePage(copy_);
  }

  bool OutputRange(Place at, Place end) {
    while (at < end) {
      if (at.slot > Page(at.page).count()) {
        at = {at.page + 1, 1};
        continue;
      }
      if (!OutputPiece(at)) return false;
      ++at.slot;
    }
    return true;
  }

  bool OutputPiece(Place at) {
    const bool deleted = Page(at.page).Describe(at.slot, data_);
    const uint32_t length = data_.length;
    data_.entry_hdl.page_index = at.page;
    data_.entry_hdl.entry_index = at.slot;
    data_.blob_header.blob_offset = bytes_passed_;
    bytes_passed_ += length;
    return deleted || output_(data_) == static_cast<int>(length);
  }

  VFile& file_;
  a_output_data data_;
  Output output_;
  uint32_t bytes_passed_ = 0;
  uint32_t copied_ = UINT32_MAX;
  TempPage copy_;
};

void VStore::outputStore(a_redo_pos commit_pos, a_connection_id conn_id, Output output) {
  a_output_data common;
  common.commit_pos = commit_pos;
  common.conn_id = conn_id;
  common.filtered = _filtered;
  common.pub_name = _pub_name;
  common.store_has_table_ops = _store_has_table_ops;
  common.vstore = this;
  Replay replay(*this, common, output);
  if (!(_reciprocal ? replay.Backward() : replay.Forward())) {
    _vadmin.env().Fatal(StoreFailure::kOperation);
  }
}

bool VStore::outputBlob(page_num address, Output output) {
  VStore* blob = _vadmin.getBlob(address);
  if (blob == nullptr) return false;
  a_output_data common;
  common.filtered = _filtered;
  return Replay(*blob, common, output).LongValue();
}

bool VStore::takeBlob(page_num address, const VFileManager& manager, a_taken_blob& taken) {
  return _vadmin.takeBlob(address, manager, taken);
}

}  // namespace admintool
