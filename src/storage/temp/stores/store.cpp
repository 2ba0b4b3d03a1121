#include "storage/temp/stores/store.h"

#include <algorithm>

#include "storage/temp/stores/store_admin.h"
#include "storage/temp/stores/store_page.h"

namespace admintool {

VStore::VStore(VAdmin& admin, a_tc_page_type type)
    : _vadmin(admin),
      _vfile(admin.fileManager(), type),
      _exclude_trigger(admin.options().exclude_trigger),
      _reciprocal(admin.options().reciprocal) {
  ClearPage();
}

bool VStore::opInit(a_op_type type, uint32_t id, uint16_t min_header_size) {
  if (Excluded()) {
    if (!_table_operation) return false;
    type = OP_PLACE_HOLDER;
  }
  StartEntry({.op_type = type, .table_operation = _table_operation, .id = id}, min_header_size);
  return true;
}

void VStore::addPlaceHolders(uint32_t count) {
  if (count == 0) return;
  tableOperation();
  StartEntry({.op_type = OP_PLACE_HOLDER, .table_operation = true, .is_run = true, .id = count}, 0);
}

void VStore::write(std::string_view text) {
  _line_length += text.size();
  if (Excluded()) return;
  if (!_vfile.atLastPage()) load_last_page();
  StorePage page(_vfile.page());
  while (true) {
    const size_t count = std::min(text.size(), page.room());
    page.Append(text.substr(0, count));
    _vfile.markChanged();
    if (count == text.size()) return;
    text.remove_prefix(count);
    ContinueOnNewPage();
  }
}

void VStore::setGroupStatus(bool on) {
  _part_of_group = on;
  if (on || !_group_is_started) return;
  _group_is_started = false;
  load_last_page();
  StorePage page(_vfile.page());
  if (page.count() == 0) return;
  page_offset newest = page.slot(page.count());
  newest.group_is_continued = false;
  page.set_slot(page.count(), newest);
  _vfile.markChanged();
}

void VStore::undoOperations(uint32_t count) {
  count = static_cast<uint32_t>(std::min<uint64_t>(count, table_operations_));
  table_operations_ -= count;
  load_last_page();
  StorePage page(_vfile.page());
  while (count > 0) {
    page_offset newest = page.slot(page.count());
    _vfile.markChanged();
    if (newest.table_operations() > count) {
      newest.id -= count;
      page.set_slot(page.count(), newest);
      return;
    }
    count -= newest.table_operations();
    page.RemoveNewest();
    if (page.count() == 0 && numPages() > 1) _vfile.rollbackPage();
  }
}

void VStore::reset() {
  _vfile.reset();
  ClearPage();
  _inside_trigger = _store_has_table_ops = _table_operation = _group_is_started = false;
  table_operations_ = 0;
  _line_length = 0;
}

page_num VStore::storeToAddress() {
  filledStore();
  return _vfile.getStoreAddress();
}

a_v_entry_hdl VStore::getEntryHdl() {
  load_last_page();
  return {.page_index = _vfile.currentIndex(), .entry_index = StorePage(_vfile.page()).count()};
}

bool VStore::readEntry(a_v_entry_hdl handle, a_output_data& piece) {
  GoToEntry(handle);
  return StorePage(_vfile.page()).Describe(handle.entry_index, piece);
}

a_v_entry_hdl VStore::NextPiece(a_v_entry_hdl handle) {
  ++handle.page_index;
  handle.entry_index = 1;
  return handle;
}

void VStore::deleteEntry(a_v_entry_hdl handle) {
  if (handle.entry_index != 0) DeletePiece(handle);
}

void VStore::deleteMultiPageEntry(a_v_entry_hdl handle, bool restore_cur_page) {
  if (handle.entry_index == 0) return;
  const uint32_t current = _vfile.currentIndex();
  while (DeletePiece(handle)) handle = NextPiece(handle);
  if (restore_cur_page) _vfile.readFromIndex(current);
}

void VStore::deleteAllEntries() {
  for (uint32_t index = 0; _vfile.readFromIndex(index); ++index) {
    StorePage page(_vfile.page());
    for (uint32_t number = 1; number <= page.count(); ++number) {
      page_offset slot = page.slot(number);
      if (slot.is_deleted) continue;
      _deletedBytes += page.piece(number).size() + sizeof slot;
      slot.is_deleted = true;
      page.set_slot(number, slot);
      _vfile.markChanged();
    }
  }
}

void VStore::StartEntry(page_offset slot, uint16_t min_header_size) {
  if (!_vfile.atLastPage()) load_last_page();
  if (StorePage(_vfile.page()).room() <= min_header_size + sizeof slot) {
    _vfile.newPage();
    ClearPage();
  }
  AddSlot(slot);
  table_operations_ += slot.table_operations();
  _table_operation = false;
}

void VStore::AddSlot(page_offset slot) {
  slot.inside_trigger = _inside_trigger;
  slot.group_was_continued = _group_is_started;
  slot.group_is_continued = _group_is_started = _part_of_group;
  StorePage(_vfile.page()).AddSlot(slot);
  _vfile.markChanged();
}

void VStore::ContinueOnNewPage() {
  StorePage page(_vfile.page());
  if (page.count() == 0) _vadmin.env().Fatal(StoreFailure::kOperation);  // no entry was started
  page_offset newest = page.slot(page.count());
  newest.is_continued = true;
  page.set_slot(page.count(), newest);
  _vfile.newPage();
  ClearPage();
  AddSlot({.op_type = newest.op_type, .was_continued = true, .id = newest.id});
}

void VStore::ClearPage() { StorePage(_vfile.page()).set_head({}); }

void VStore::GoToEntry(a_v_entry_hdl handle) {
  if (!_vfile.readFromIndex(handle.page_index) || handle.entry_index == 0 ||
      handle.entry_index > StorePage(_vfile.page()).count()) {
    _vadmin.env().Fatal(StoreFailure::kOperation);
  }
}

// Says whether the entry goes on in another piece.
bool VStore::DeletePiece(a_v_entry_hdl handle) {
  GoToEntry(handle);
  StorePage page(_vfile.page());
  page_offset slot = page.slot(handle.entry_index);
  if (!slot.is_deleted) _deletedBytes += page.piece(handle.entry_index).size() + sizeof slot;
  slot.is_deleted = true;
  page.set_slot(handle.entry_index, slot);
  _vfile.markChanged();
  return slot.is_continued;
}

}  // namespace admintool
