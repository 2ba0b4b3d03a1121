#include "storage/temp/page_files/page_list.h"

#include <algorithm>

#include "storage/temp/page_files/page_file.h"

namespace admintool {

PageList::PageList(VFileManager& manager) : _manager(manager), first_page_(manager.allocPage()) {
  _active_page.curr_page = first_page_;
  _manager.env().Allocating([&] { list_pages_.push_back(first_page_); });
}

void PageList::Append(page_num page) {
  if (size_ > 0) Seek(size_ - 1);
  if (_active_page.count == kEntriesPerPage) {
    _manager.env().Allocating([&] { list_pages_.reserve(list_pages_.size() + 1); });
    _active_page.next_page = _manager.allocPage();
    list_pages_.push_back(_active_page.next_page);
    dirty_ = true;
    Flush();
    _active_page = {.prev_page = _active_page.curr_page,
                    .curr_page = _active_page.next_page,
                    .prev_count = size_};
  }
  _active_page.page_array[_active_page.count++] = page;
  dirty_ = true;
  ++size_;
}

page_num PageList::At(uint32_t index) {
  Seek(index);
  return _active_page.page_array[index - _active_page.prev_count];
}

page_num PageList::RemoveLast() {
  const page_num page = At(size_ - 1);
  --size_;
  if (--_active_page.count == 0 && _active_page.prev_page != kNoPage) {
    const page_num emptied = _active_page.curr_page;
    dirty_ = false;
    MoveTo(_active_page.prev_page);
    _active_page.next_page = kNoPage;
    list_pages_.pop_back();
    _manager.freePage(emptied);
  }
  dirty_ = true;
  return page;
}

void PageList::Release() {
  while (size_ > 0) _manager.freePage(RemoveLast());
  if (first_page_ != 0) _manager.freePage(first_page_);
  first_page_ = 0;
  list_pages_.clear();
}

page_num PageList::Detach() {
  Flush();
  const page_num first = first_page_;
  first_page_ = 0;
  size_ = 0;
  list_pages_.clear();
  _active_page = {};
  return first;
}

// Every list page but the last is full, and each names the next.
bool PageList::Walk(VFileManager& manager, page_num first, uint32_t size,
                    FunctionRef<bool(page_num)> visit) {
  a_page_on_disk list;
  for (page_num at = first; size > 0; at = list.next_page) {
    if (at == kNoPage) manager.env().Fatal(StoreFailure::kOperation);
    manager.cache().ReadPage(&list, at, TC_LIST_PAGE);
    const uint32_t count = std::min(size, kEntriesPerPage);
    if (list.count < count) manager.env().Fatal(StoreFailure::kOperation);
    for (uint32_t n = 0; n < count; ++n) {
      if (!visit(list.page_array[n])) return false;
    }
    size -= count;
  }
  return true;
}

void PageList::ReleaseDetached(VFileManager& manager, page_num first, uint32_t size) {
  a_page_on_disk list;
  for (page_num at = first; at != kNoPage; at = list.next_page) {
    manager.cache().ReadPage(&list, at, TC_LIST_PAGE);
    const uint32_t count = std::min({size, kEntriesPerPage, list.count});
    for (uint32_t n = 0; n < count; ++n) manager.freePage(list.page_array[n]);
    size -= count;
    manager.freePage(at);
  }
}

void PageList::Seek(uint32_t index) {
  const size_t holder = std::min<size_t>(index / kEntriesPerPage, list_pages_.size() - 1);
  if (list_pages_[holder] != _active_page.curr_page) MoveTo(list_pages_[holder]);
}

void PageList::MoveTo(page_num list_page) {
  Flush();
  _manager.cache().ReadPage(&_active_page, list_page, TC_LIST_PAGE);
}

void PageList::Flush() {
  if (dirty_) _manager.cache().WritePage(&_active_page, _active_page.curr_page, TC_LIST_PAGE, true);
  dirty_ = false;
}

}  // namespace admintool
