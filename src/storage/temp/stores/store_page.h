// One page of a store: a header, the entries' bytes growing upward behind it, and their slots
// growing downward from the end of the page.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "storage/temp/page_cache.h"
#include "storage/temp/stores/output_data.h"

namespace admintool {

struct a_vpage_head {
  uint16_t last_offset = sizeof(a_vpage_head);  // the end of the entries' bytes
  uint16_t num_table_ops = 0;
  uint16_t num_entries = 0;
};
static_assert(sizeof(a_vpage_head) == 6);

// The slot of one piece.
struct page_offset {
  uint16_t offset = 0;
  a_op_type op_type = OP_INIT;
  bool inside_trigger : 1 = false;
  bool table_operation : 1 = false;
  bool was_continued : 1 = false;
  bool is_continued : 1 = false;
  bool group_was_continued : 1 = false;
  bool group_is_continued : 1 = false;
  bool is_deleted : 1 = false;
  bool is_run : 1 = false;  // a place holder for `id` table operations
  uint32_t id = 0;

  uint32_t table_operations() const { return is_run ? id : uint32_t{table_operation}; }
};
static_assert(sizeof(page_offset) == 8);

// A view of a page buffer. Slots are numbered from 1, the oldest.
class StorePage {
 public:
  explicit StorePage(TempPage& bytes) : bytes_(bytes) {}

  a_vpage_head head() const { return Load<a_vpage_head>(0); }
  void set_head(a_vpage_head head) { std::memcpy(bytes_.data(), &head, sizeof head); }
  uint32_t count() const { return head().num_entries; }

  page_offset slot(uint32_t number) const { return Load<page_offset>(SlotOffset(number)); }
  void set_slot(uint32_t number, page_offset slot) {
    std::memcpy(&bytes_[SlotOffset(number)], &slot, sizeof slot);
  }

  std::string_view piece(uint32_t number) const {
    const size_t start = slot(number).offset;
    const size_t end = number == count() ? head().last_offset : slot(number + 1).offset;
    return {reinterpret_cast<const char*>(bytes_.data()) + start, end - start};
  }

  // Fills in what the page knows of a piece, and says whether it is deleted.
  bool Describe(uint32_t number, a_output_data& data) const {
    const page_offset entry = slot(number);
    const std::string_view text = piece(number);
    data.operation = text.data();
    data.length = static_cast<uint32_t>(text.size());
    data.op_type = entry.op_type;
    data.id = entry.id;
    data.is_continued = entry.is_continued;
    data.was_continued = entry.was_continued;
    data.group_is_continued = entry.group_is_continued;
    data.group_was_continued = entry.group_was_continued;
    data.inside_trigger = entry.inside_trigger;
    data.table_operation = entry.table_operation;
    return entry.is_deleted;
  }

  size_t room() const { return SlotOffset(count()) - head().last_offset; }

  // These need room.
  void AddSlot(page_offset slot) {
    a_vpage_head grown = head();
    slot.offset = grown.last_offset;
    if (slot.table_operation) ++grown.num_table_ops;
    set_slot(++grown.num_entries, slot);
    set_head(grown);
  }
  void Append(std::string_view text) {
    a_vpage_head grown = head();
    text.copy(reinterpret_cast<char*>(bytes_.data()) + grown.last_offset, text.size());
    grown.last_offset += text.size();
    set_head(grown);
  }

  // The page must not be empty.
  void RemoveNewest() {
    a_vpage_head shrunk = head();
    const page_offset newest = slot(shrunk.num_entries--);
    shrunk.last_offset = newest.offset;
    if (newest.table_operation) --shrunk.num_table_ops;
    set_head(shrunk);
  }

 private:
  static size_t SlotOffset(uint32_t number) { return kTempPageSize - number * sizeof(page_offset); }

  template <typename T>
  T Load(size_t offset) const {
    T value;
    std::memcpy(static_cast<void*>(&value), &bytes_[offset], sizeof value);
    return value;
  }

  TempPage& bytes_;
};

}  // namespace admintool
