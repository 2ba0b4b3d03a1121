#include "base/containers/list.h"

#include "base/memory/allocate.h"

namespace admintool {

void* c_utils_base::operator new(size_t size) {
  void* block = ut_alloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* c_utils_base::operator new(size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return ut_alloc(size);
}

void c_utils_base::operator delete(void* block) { ut_free(block); }

void c_utils_base::operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept {
  ut_free(block);
}

}  // namespace admintool
