#include "base/memory/allocate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/failure/system_log.h"

namespace admintool {
namespace {

constexpr char kLogIdentity[] = "Quendra";

template <typename Attempt>
void* AllocateWithRetry(size_t size, Attempt attempt) {
  if (size == 0) return nullptr;
  void* block = attempt();
  return block == nullptr && ut_out_of_memory() ? attempt() : block;
}

}  // namespace

[[gnu::weak]] bool ut_out_of_memory() { return false; }

void* ut_malloc(size_t size) {
  return AllocateWithRetry(size, [=] { return std::malloc(size); });
}

void* ut_alloc(size_t size) {
  void* block = ut_malloc(size);
  if (block == nullptr && size != 0) ut_fatal("Out of memory (ut_alloc)");
  return block;
}

void* ut_calloc(size_t size) {
  return AllocateWithRetry(size, [=] { return std::calloc(1, size); });
}

void* uicalloc(size_t count, size_t element_size) {
  size_t size = 0;
  return __builtin_mul_overflow(count, element_size, &size) ? nullptr : ut_calloc(size);
}

void* ut_memdup(const void* source, size_t size) {
  void* copy = source != nullptr ? ut_malloc(size) : nullptr;
  if (copy != nullptr) std::memcpy(copy, source, size);
  return copy;
}

void* ut_realloc(void* block, size_t size) {
  if (block == nullptr) return ut_malloc(size);
  if (size == 0) {
    ut_free(block);
    return nullptr;
  }
  void* resized = AllocateWithRetry(size, [=] { return std::realloc(block, size); });
  if (resized == nullptr) ut_fatal("Out of memory");
  return resized;
}

void ut_free(void* block) { std::free(block); }

char* ut_strdup(const char* text) {
  return text != nullptr ? ut_strndup(text, std::strlen(text)) : nullptr;
}

char* ut_strndup(const char* text, size_t maximum) {
  if (text == nullptr) return nullptr;
  const size_t length = strnlen(text, maximum);
  auto* copy = static_cast<char*>(ut_alloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void ut_fatal(const char* text) {
  if (text == nullptr) text = "Unknown error";
  GenerateErrorLog(text, kLogIdentity);
  // Flushed, because an abort may follow. There is nobody left to tell if this fails.
  std::puts(text);
  std::fflush(stdout);
}

}  // namespace admintool
