// Intrusive circular lists. An element derives from c_utils_link, is in at most one list at a time
// and leaves it when destroyed. Use the typed forms at the end of this file.
#pragma once

#include <cstddef>
#include <new>

namespace admintool {

// Objects of derived classes live in blocks of the allocation family.
class c_utils_base {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t& /*unused*/) noexcept;
  static void operator delete(void* block);
  static void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept;
};

class c_utils_link : public c_utils_base {
 public:
  c_utils_link() = default;
  c_utils_link(const c_utils_link&) = delete;
  c_utils_link& operator=(const c_utils_link&) = delete;
  virtual ~c_utils_link() { unlink(); }

  bool is_linked() const { return next != this; }

  void unlink() {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
  }

 private:
  friend class c_utils_list_base;
  friend class c_utils_iter_base;

  c_utils_link* next = this;
  c_utils_link* prev = this;
};

// The list does not own its elements: destroying it leaves them alive and linked to one another.
// Inserting a link takes it out of the list it was in.
class c_utils_list_base : public c_utils_base {
 public:
  virtual ~c_utils_list_base() = default;

  bool is_empty() const { return !list.is_linked(); }

  // Unlinks every element.
  void clear() {
    while (!is_empty()) list.next->unlink();
  }

  // At the front, at the back, and next to `position`, which is another element of the list.
  void base_insert(c_utils_link* link) { base_insert_after(&list, link); }
  void base_append(c_utils_link* link) { base_insert_before(&list, link); }
  static void base_insert_after(c_utils_link* position, c_utils_link* link) {
    link->unlink();
    Join(position, link, position->next);
  }
  static void base_insert_before(c_utils_link* position, c_utils_link* link) {
    link->unlink();
    Join(position->prev, link, position);
  }

  // Null when there is no such element.
  c_utils_link* base_get_first() const { return Element(list.next); }
  c_utils_link* base_get_last() const { return Element(list.prev); }
  c_utils_link* base_next(const c_utils_link* link) const { return Element(link->next); }

 private:
  friend class c_utils_iter_base;

  static void Join(c_utils_link* before, c_utils_link* link, c_utils_link* after) {
    link->prev = before;
    link->next = after;
    before->next = link;
    after->prev = link;
  }

  c_utils_link* Element(c_utils_link* link) const { return link == &list ? nullptr : link; }

  c_utils_link list;  // The sentinel.
};

// A position in a list. It is invalid once its element has left the list.
class c_utils_iter_base : public c_utils_base {
 public:
  explicit c_utils_iter_base(const c_utils_list_base& iterated) { base_init(iterated); }
  c_utils_iter_base(const c_utils_iter_base&) = default;
  c_utils_iter_base& operator=(const c_utils_iter_base&) = default;
  virtual ~c_utils_iter_base() = default;

  // Moves to the first element of a list.
  void base_init(const c_utils_list_base& iterated) {
    list = &iterated;
    first();
  }

  void first() { curr = list->list.next; }
  void last() { curr = list->list.prev; }
  void next() { curr = curr->next; }
  void prev() { curr = curr->prev; }

  // Whether the position has run off either end, where base_get gives null.
  bool is_past() const { return curr == &list->list; }
  c_utils_link* base_get() const { return list->Element(curr); }

 private:
  const c_utils_list_base* list = nullptr;
  c_utils_link* curr = nullptr;
};

template <typename T>
class ListIterator : public c_utils_iter_base {
 public:
  using c_utils_iter_base::c_utils_iter_base;

  T* get() const { return static_cast<T*>(base_get()); }

  // What a range-based for loop needs.
  T& operator*() const { return *get(); }
  void operator++() { next(); }
  bool operator==(std::nullptr_t) const { return is_past(); }
};

template <typename T>
class IntrusiveList : public c_utils_list_base {
 public:
  void insert(T* element) { base_insert(element); }
  void append(T* element) { base_append(element); }

  T* get_first() const { return static_cast<T*>(base_get_first()); }
  T* get_last() const { return static_cast<T*>(base_get_last()); }
  T* next(const T* element) const { return static_cast<T*>(base_next(element)); }

  ListIterator<T> begin() const { return ListIterator<T>(*this); }
  std::nullptr_t end() const { return nullptr; }
};

// A list that deletes the elements it still holds when it is destroyed.
template <typename T>
class OwningList : public IntrusiveList<T> {
 public:
  ~OwningList() override { delete_all(); }

  void delete_all() {
    for (T* element = this->get_first(); element != nullptr;) {
      T* following = this->next(element);
      delete element;
      element = following;
    }
  }
};

}  // namespace admintool
