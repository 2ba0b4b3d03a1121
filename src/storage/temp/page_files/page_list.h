#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/function_ref.h"
#include "storage/temp/page_cache.h"

namespace admintool {

class VFileManager;

// The allocation list of a page file: its page numbers in order, kept in a chain of pages of the
// same cache, of which one is in memory. Every list page but the last is full, so the page that
// holds an index is known at once: reaching any page of a file costs one list page at most.
class PageList {
 public:
  static constexpr uint32_t kEntriesPerPage = 1019;

  explicit PageList(VFileManager& manager);

  // The number of the list's own first page; 0 once that has been given back.
  page_num address() const { return first_page_; }
  uint32_t size() const { return size_; }

  void Append(page_num page);
  page_num At(uint32_t index);
  page_num RemoveLast();

  // Gives back every listed page and the list's own.
  void Release();

  // Hands the list, its own pages and every listed page over to the caller, and gives the number
  // of its first page. The list is then empty and owns nothing. A handed-over list is reached
  // through the two functions below, with that number and the size it had.
  page_num Detach();

  // Each page of a handed-over list, in order, while `visit` says true. False if it said false.
  static bool Walk(VFileManager& manager, page_num first, uint32_t size,
                   FunctionRef<bool(page_num)> visit);
  // Gives back every page of a handed-over list and the list's own.
  static void ReleaseDetached(VFileManager& manager, page_num first, uint32_t size);

 private:
  static constexpr page_num kNoPage = UINT32_MAX;

  struct a_page_on_disk {
    page_num prev_page = kNoPage;
    page_num curr_page = kNoPage;
    page_num next_page = kNoPage;
    uint32_t prev_count = 0;  // the entries of all earlier pages
    uint32_t count = 0;
    std::array<page_num, kEntriesPerPage> page_array{};
  };
  static_assert(sizeof(a_page_on_disk) == kTempPageSize);

  void Seek(uint32_t index);
  void MoveTo(page_num list_page);
  void Flush();

  VFileManager& _manager;
  page_num first_page_;
  uint32_t size_ = 0;
  bool dirty_ = true;
  a_page_on_disk _active_page;
  std::vector<page_num> list_pages_;  // the chain, in order
};

}  // namespace admintool
