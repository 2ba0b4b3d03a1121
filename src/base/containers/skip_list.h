// An ordered list of the caller's entries, with logarithmic search and a cursor. Nothing here
// locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/containers/skip_list_pool.h"
#include "base/memory/allocate.h"

namespace admintool {

// The base of a user's key type. Only the entries look inside a key.
struct SkipListKey {};

// Where a key lies relative to an entry.
enum class CompareResult { KeyIsBefore = 0, KeyIsEqual = 1, KeyIsAfter = 2 };

class SkipListEntry {
 public:
  virtual ~SkipListEntry() = default;

  // The entry's key. One that is built for the call is released again by freeKey.
  virtual const SkipListKey* getKey() const = 0;
  virtual void freeKey(const SkipListKey* /*key*/) const {}

  virtual CompareResult compare(const SkipListKey& key) const = 0;
};

// The list does not own its entries. When memory runs out it forgets them all and stays in the
// error state, where it is empty and stores nothing. Constructing one reseeds rand().
class SkipList {
 public:
  explicit SkipList(SkipListNodePool::AllocFunction alloc_func = ut_malloc,
                    SkipListNodePool::FreeFunction free_func = ut_free,
                    size_t max_chunk_size = UINT32_MAX);

  bool error() const { return _node_pool.error(); }
  bool isEmpty() const { return error() || _root_node->_forward_ptr(0) == nullptr; }

  // Places the entry before any with an equal key. False in error.
  bool add(SkipListEntry* entry);

  // The first entry with this key, or null.
  SkipListEntry* get(const SkipListKey& key);
  SkipListEntry* remove(const SkipListKey& key);

  // Removes and deletes every entry.
  void deleteEntries();

 private:
  friend class SkipListFinger;

  SkipListNodePool _node_pool;
  SkipListNode* _root_node;
};

// A cursor that remembers the path to its target, so that nearby work is cheap. After the list was
// changed by other means, call moveToFront before anything else.
//
// The moves, getEntry and remove give null at the end of the list.
class SkipListFinger {
 public:
  explicit SkipListFinger(SkipList& list) : _list(&list) { moveToFront(); }
  SkipListFinger(SkipList& list, const SkipListKey& key) : SkipListFinger(list) { moveTo(key); }

  // Move to the first entry, or the first that is not before the key, and return it.
  SkipListEntry* moveToFront();
  SkipListEntry* moveTo(const SkipListKey& key);

  SkipListEntry* getEntry() const;

  // Steps past the target and returns the entry it stepped over.
  SkipListEntry* moveForward();

  // Links the entry before the target, where its key must belong, and makes it the target. False
  // in error.
  bool insert(SkipListEntry* entry);

  // Takes the target out and returns it; the following entry becomes the target.
  SkipListEntry* remove();

  // The number of levels on which the target is linked; 0 at the end.
  int getNodeHeightOfTarget() const;

 private:
  SkipListNode* Target() const;

  SkipList* _list;
  std::array<SkipListNode*, kMaxSkipListLevel> _node_before_target;
};

}  // namespace admintool
