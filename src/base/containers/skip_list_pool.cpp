#include "base/containers/skip_list_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace admintool {
namespace {

constexpr size_t kFirstChunkLength = 1000;
constexpr float kChunkGrowthFactor = 1.5F;
constexpr size_t kChunkGranule = 16;

constexpr size_t NodeSize(int height) {
  return sizeof(SkipListNode) + static_cast<size_t>(height) * sizeof(void*);
}

}  // namespace

struct SkipListNodePool::MemoryChunk {
  MemoryChunk* _next_chunk;
  char* _mem;
  uint32_t _mem_len;
  uint32_t _next_free;
};

SkipListNodePool::SkipListNodePool(AllocFunction alloc_func, FreeFunction free_func,
                                   size_t max_chunk_size)
    // Whatever the caller asks for, a chunk must hold the tallest node.
    : _max_chunk_size(std::clamp<size_t>(max_chunk_size, NodeSize(kMaxSkipListLevel), UINT32_MAX)),
      _alloc_func(alloc_func),
      _free_func(free_func) {
  AddChunk();
  std::srand(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
}

SkipListNode* SkipListNodePool::Allocate(int height) {
  if (error()) return nullptr;
  SkipListNode*& free_chain = _free_node_chains[height - 1];
  if (free_chain != nullptr) return std::exchange(free_chain, free_chain->next_free);

  const size_t size = NodeSize(height);
  if (_mem_chain->_mem_len - _mem_chain->_next_free < size && !AddChunk()) return nullptr;
  char* place = _mem_chain->_mem + _mem_chain->_next_free;
  _mem_chain->_next_free += static_cast<uint32_t>(size);
  return new (place) SkipListNode;
}

void SkipListNodePool::Free(SkipListNode* node, int height) {
  node->next_free = std::exchange(_free_node_chains[height - 1], node);
}

bool SkipListNodePool::AddChunk() {
  size_t length = kFirstChunkLength;
  if (_mem_chain != nullptr) {
    const float grown = kChunkGrowthFactor * static_cast<float>(_mem_chain->_mem_len);
    length = std::min(static_cast<size_t>(grown), _max_chunk_size);
  }

  void* header = _alloc_func(sizeof(MemoryChunk));
  const size_t size = (length / kChunkGranule + 1) * kChunkGranule;
  auto* memory = static_cast<char*>(header != nullptr ? _alloc_func(size) : nullptr);
  if (memory == nullptr) {
    if (header != nullptr) _free_func(header);
    ReleaseChunks();
    return false;
  }
  _mem_chain = new (header) MemoryChunk{_mem_chain, memory, static_cast<uint32_t>(length), 0};
  return true;
}

void SkipListNodePool::ReleaseChunks() {
  while (_mem_chain != nullptr) {
    MemoryChunk* chunk = std::exchange(_mem_chain, _mem_chain->_next_chunk);
    _free_func(chunk->_mem);
    _free_func(chunk);
  }
  _free_node_chains.fill(nullptr);
}

}  // namespace admintool
