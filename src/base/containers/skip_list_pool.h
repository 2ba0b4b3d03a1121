#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace admintool {

class SkipListEntry;

inline constexpr int kMaxSkipListLevel = 30;

// A node is followed in memory by one forward pointer for each of its levels.
struct SkipListNode {
  SkipListNode*& _forward_ptr(int level) {
    return reinterpret_cast<SkipListNode**>(this + 1)[level];
  }

  union {
    SkipListEntry* _entry;
    SkipListNode* next_free;  // While the node is on a free chain.
  };
};

// Carves nodes out of chunks that grow by half each time, and keeps freed nodes for reuse. Memory
// goes back only when the pool is destroyed, or all at once when a new chunk cannot be had: that
// is the error state, which is final and in which no node is valid any more.
class SkipListNodePool {
 public:
  using AllocFunction = void* (*)(size_t size);
  using FreeFunction = void (*)(void* block);

  // Also reseeds the C library's rand(), for the whole process.
  SkipListNodePool(AllocFunction alloc_func, FreeFunction free_func, size_t max_chunk_size);
  SkipListNodePool(const SkipListNodePool&) = delete;
  SkipListNodePool& operator=(const SkipListNodePool&) = delete;
  ~SkipListNodePool() { ReleaseChunks(); }

  bool error() const { return _mem_chain == nullptr; }

  // An uninitialised node of `height` levels; null in error.
  SkipListNode* Allocate(int height);
  void Free(SkipListNode* node, int height);

 private:
  struct MemoryChunk;

  bool AddChunk();
  void ReleaseChunks();

  MemoryChunk* _mem_chain = nullptr;  // Newest first.
  std::array<SkipListNode*, kMaxSkipListLevel> _free_node_chains{};
  size_t _max_chunk_size;
  AllocFunction _alloc_func;
  FreeFunction _free_func;
};

}  // namespace admintool
