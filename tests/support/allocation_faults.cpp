#include <cerrno>
#include <cstddef>
#include <new>

#include "support/faults.h"

namespace admintool::test {
namespace {

thread_local long failing = 0;  // 0 while no fault is set
thread_local long seen = 0;
thread_local Fail manner = Fail::kOnce;

bool NextAllocationFails() {
  if (failing == 0 || ++seen < failing) return false;
  if (seen > failing && manner == Fail::kOnce) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

AllocationFault::AllocationFault(long nth, Fail how) {
  failing = nth;
  seen = 0;
  manner = how;
}

AllocationFault::~AllocationFault() { failing = 0; }

bool AllocationFault::fired() const { return seen >= failing; }

// The linker's --wrap sends the program's calls here. _Znwm and _Znam are operator new and new[].
#pragma GCC visibility push(default)
extern "C" {

void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);

void* __wrap_malloc(size_t size) { return NextAllocationFails() ? nullptr : __real_malloc(size); }

void* __wrap_calloc(size_t count, size_t size) {
  return NextAllocationFails() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size) {
  return NextAllocationFails() ? nullptr : __real_realloc(block, size);
}

void* __wrap__Znwm(size_t size) {
  return NextAllocationFails() ? throw std::bad_alloc() : __real__Znwm(size);
}

void* __wrap__Znam(size_t size) {
  return NextAllocationFails() ? throw std::bad_alloc() : __real__Znam(size);
}

}  // extern "C"
#pragma GCC visibility pop

}  // namespace admintool::test
