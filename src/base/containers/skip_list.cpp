#include "base/containers/skip_list.h"

#include <cstdlib>

namespace admintool {
namespace {

// One node in four reaches the second level, and every other one of those each further level.
int generateRandomLevel() {
  if (std::rand() > RAND_MAX / 4) return 1;
  int level = 2;
  while (level < kMaxSkipListLevel && std::rand() <= RAND_MAX / 2) ++level;
  return level;
}

bool IsBeforeKey(const SkipListNode* node, const SkipListKey& key) {
  return node != nullptr && node->_entry->compare(key) == CompareResult::KeyIsAfter;
}

bool TargetHasKey(const SkipListFinger& finger, const SkipListKey& key) {
  const SkipListEntry* entry = finger.getEntry();
  return entry != nullptr && entry->compare(key) == CompareResult::KeyIsEqual;
}

// An entry's key, released at the end of the scope.
class BorrowedKey {
 public:
  explicit BorrowedKey(const SkipListEntry& entry) : entry_(entry), key_(entry.getKey()) {}
  BorrowedKey(const BorrowedKey&) = delete;
  BorrowedKey& operator=(const BorrowedKey&) = delete;
  ~BorrowedKey() { entry_.freeKey(key_); }

  const SkipListKey& get() const { return *key_; }

 private:
  const SkipListEntry& entry_;
  const SkipListKey* key_;
};

}  // namespace

SkipList::SkipList(SkipListNodePool::AllocFunction alloc_func,
                   SkipListNodePool::FreeFunction free_func, size_t max_chunk_size)
    : _node_pool(alloc_func, free_func, max_chunk_size),
      _root_node(_node_pool.Allocate(kMaxSkipListLevel)) {
  if (error()) return;
  _root_node->_entry = nullptr;
  for (int level = 0; level < kMaxSkipListLevel; ++level) _root_node->_forward_ptr(level) = nullptr;
}

bool SkipList::add(SkipListEntry* entry) {
  const BorrowedKey key(*entry);
  return SkipListFinger(*this, key.get()).insert(entry);
}

SkipListEntry* SkipList::get(const SkipListKey& key) {
  const SkipListFinger finger(*this, key);
  return TargetHasKey(finger, key) ? finger.getEntry() : nullptr;
}

SkipListEntry* SkipList::remove(const SkipListKey& key) {
  SkipListFinger finger(*this, key);
  return TargetHasKey(finger, key) ? finger.remove() : nullptr;
}

void SkipList::deleteEntries() {
  SkipListFinger finger(*this);
  while (SkipListEntry* entry = finger.remove()) delete entry;
}

SkipListEntry* SkipListFinger::moveToFront() {
  _node_before_target.fill(_list->_root_node);
  return getEntry();
}

SkipListEntry* SkipListFinger::moveTo(const SkipListKey& key) {
  if (_list->error()) return nullptr;
  SkipListNode* const previous = _node_before_target[0];
  if (previous != _list->_root_node && !IsBeforeKey(previous, key)) moveToFront();

  // Until a level has moved, each level's own position is the best start; after that, the node
  // reached on the level above lies beyond all of the old positions.
  SkipListNode* reached = nullptr;
  for (int level = kMaxSkipListLevel - 1; level >= 0; --level) {
    SkipListNode*& node = _node_before_target[level];
    if (reached != nullptr) node = reached;
    while (IsBeforeKey(node->_forward_ptr(level), key)) reached = node = node->_forward_ptr(level);
  }
  return getEntry();
}

SkipListEntry* SkipListFinger::getEntry() const {
  const SkipListNode* target = Target();
  return target != nullptr ? target->_entry : nullptr;
}

SkipListEntry* SkipListFinger::moveForward() {
  SkipListNode* target = Target();
  if (target == nullptr) return nullptr;
  const int height = getNodeHeightOfTarget();
  for (int level = 0; level < height; ++level) _node_before_target[level] = target;
  return target->_entry;
}

bool SkipListFinger::insert(SkipListEntry* entry) {
  const int height = generateRandomLevel();
  SkipListNode* node = _list->_node_pool.Allocate(height);
  if (node == nullptr) return false;
  node->_entry = entry;
  for (int level = 0; level < height; ++level) {
    SkipListNode*& link = _node_before_target[level]->_forward_ptr(level);
    node->_forward_ptr(level) = link;
    link = node;
  }
  return true;
}

SkipListEntry* SkipListFinger::remove() {
  SkipListNode* target = Target();
  if (target == nullptr) return nullptr;
  const int height = getNodeHeightOfTarget();
  for (int level = 0; level < height; ++level) {
    _node_before_target[level]->_forward_ptr(level) = target->_forward_ptr(level);
  }
  SkipListEntry* entry = target->_entry;
  _list->_node_pool.Free(target, height);
  return entry;
}

int SkipListFinger::getNodeHeightOfTarget() const {
  const SkipListNode* target = Target();
  if (target == nullptr) return 0;
  int height = 1;
  while (height < kMaxSkipListLevel && _node_before_target[height]->_forward_ptr(height) == target)
    ++height;
  return height;
}

SkipListNode* SkipListFinger::Target() const {
  return _list->error() ? nullptr : _node_before_target[0]->_forward_ptr(0);
}

}  // namespace admintool
