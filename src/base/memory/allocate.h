// The allocation family. A request for zero bytes gives null, a failed request is tried once more
// if the out-of-memory hook released something, and nothing here ends the process: test every
// result. Any block from this family may be resized with ut_realloc and is released with ut_free.
#pragma once

#include <cstddef>
#include <memory>

namespace admintool {

// An uninitialised block. ut_alloc reports a failure through ut_fatal; ut_malloc is silent.
[[nodiscard]] void* ut_alloc(size_t size);
[[nodiscard]] void* ut_malloc(size_t size);

// A block of `size` zero bytes. Silent on failure.
[[nodiscard]] void* ut_calloc(size_t size);

// A copy of `size` bytes; null for a null source. Silent on failure.
[[nodiscard]] void* ut_memdup(const void* source, size_t size);

// Resizes a block. A null block is allocated as by ut_malloc and a size of zero releases the block.
// A failed resize is reported and leaves the old block valid and still the caller's.
[[nodiscard]] void* ut_realloc(void* block, size_t size);

// Releases a block; null is ignored.
void ut_free(void* block);

// Terminated copies of a text, or of at most `maximum` of its characters; null for null.
[[nodiscard]] char* ut_strdup(const char* text);
[[nodiscard]] char* ut_strndup(const char* text, size_t maximum);

// The same family in the shape of the C library's functions.
[[nodiscard]] inline void* uimalloc(size_t size) { return ut_malloc(size); }
[[nodiscard]] void* uicalloc(size_t count, size_t element_size);
[[nodiscard]] inline void* uirealloc(void* block, size_t size) { return ut_realloc(block, size); }
inline void uifree(void* block) { ut_free(block); }

// The out-of-memory hook: true when it released memory, so that a retry may succeed. The library's
// own always declines; a program with a memory reserve replaces it by defining this function.
bool ut_out_of_memory();

// Writes a failure text to the system log and to standard output, and returns.
void ut_fatal(const char* text);

// Hooks for a memory-tracking allocator. This allocator tracks nothing.
inline void ut_start_trackmem() {}
inline void ut_stop_trackmem() {}
inline int ut_trackmem(const char* /*file_name*/) { return 0; }

struct HeapDeleter {
  void operator()(void* block) const { ut_free(block); }
};

// Owns a block of this family. No destructor is run on its contents.
template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

// Resizes an owned array of plain values to `count` elements, at least one. New elements are not
// initialised. On failure the array is unchanged.
template <typename T>
[[nodiscard]] bool Reallocate(HeapPtr<T[]>& array, size_t count) {
  T* old_block = array.release();
  T* block = static_cast<T*>(ut_realloc(old_block, count * sizeof(T)));
  array.reset(block != nullptr ? block : old_block);
  return block != nullptr;
}

}  // namespace admintool
