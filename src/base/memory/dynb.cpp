#include "base/memory/dynb.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/failure/exit_frame.h"
#include "base/memory/allocate.h"

namespace admintool {
namespace {

// Blocks are 16k - 2 bytes long.
constexpr size_t kBlockStep = 16;
constexpr size_t kBlockShortfall = 2;
constexpr size_t kLargestBlock = size_t{UINT32_MAX} + 1 - kBlockShortfall;

[[noreturn]] void FailToGrow() {
  ut_fatal("Out of memory");
  AbandonForLackOfMemory();
}

void Resize(a_dynb& dynb, size_t size) {
  void* block = ut_realloc(dynb.buffer, size);
  if (block == nullptr && size != 0) {
    // ut_realloc reports only the failure to resize a block that exists.
    if (dynb.buffer == nullptr) FailToGrow();
    AbandonForLackOfMemory();
  }
  dynb.buffer = static_cast<char*>(block);
}

// Makes room for `count` more elements and returns the position after the content.
char* Reserve(a_dynb& dynb, size_t count, size_t element_size) {
  if (count > dynb.avail - dynb.used) {
    if (count > kLargestBlock / element_size - dynb.used) FailToGrow();
    const size_t needed = (dynb.used + count) * element_size;
    const size_t steps = (needed + kBlockShortfall + kBlockStep - 1) / kBlockStep;
    const size_t size = steps * kBlockStep - kBlockShortfall;
    Resize(dynb, size);
    dynb.avail = static_cast<uint32_t>(size / element_size);
  }
  return dynb.buffer + dynb.used * element_size;
}

}  // namespace

a_dynb::a_dynb(a_dynb&& other) noexcept { *this = std::move(other); }

a_dynb& a_dynb::operator=(a_dynb&& other) noexcept {
  if (this == &other) return *this;
  ut_free(buffer);
  used = std::exchange(other.used, 0);
  avail = std::exchange(other.avail, 0);
  buffer = std::exchange(other.buffer, nullptr);
  return *this;
}

a_dynb::~a_dynb() { ut_free(buffer); }

char* dynb_add(a_dynb& dynb, size_t length) { return Reserve(dynb, length, 1); }

char* dynb_extend(a_dynb& dynb, size_t length) {
  return static_cast<char*>(dynb_extend_el(dynb, length, 1));
}

void dynb_appchr(a_dynb& dynb, char character) { *dynb_extend(dynb, 1) = character; }

void dynb_appbuf(a_dynb& dynb, size_t length, const void* bytes) {
  if (length == 0) return;
  // Growing moves the content, and with it an operand that is part of it.
  const size_t offset =
      reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(dynb.buffer);
  const bool own_content = offset < dynb.used;
  char* end = dynb_extend(dynb, length);
  std::memcpy(end, own_content ? dynb.buffer + offset : bytes, length);
}

void dynb_appstr(a_dynb& dynb, const char* text) {
  if (text != nullptr) dynb_appstr(dynb, std::string_view(text));
}

void dynb_appstr(a_dynb& dynb, std::string_view text) {
  dynb_appbuf(dynb, text.size(), text.data());
  dynb_null(dynb);
}

void dynb_null(a_dynb& dynb) { *dynb_add(dynb, 1) = '\0'; }

void dynb_pad(a_dynb& dynb, size_t length) {
  if (length <= dynb.used) return;
  const size_t blanks = length - dynb.used;
  std::fill_n(dynb_extend(dynb, blanks), blanks, ' ');
}

char* dynb_insert(a_dynb& dynb, size_t position, size_t length) {
  return static_cast<char*>(dynb_insert_el(dynb, position, length, 1));
}

void dynb_insstr(a_dynb& dynb, size_t position, const char* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  std::copy_n(text, length, dynb_insert(dynb, position, length));
}

void dynb_quote(a_dynb& dynb, char character) {
  *dynb_insert(dynb, 0, 1) = character;
  dynb_appchr(dynb, character);
}

void dynb_delete(a_dynb& dynb, size_t position, size_t length) {
  dynb_delete_el(dynb, position, length, 1);
}

void dynb_trim(a_dynb& dynb) {
  while (dynb.view().ends_with(' ') || dynb.view().ends_with('\0')) --dynb.used;
}

size_t dynb_trim_left(a_dynb& dynb) {
  const size_t blanks = std::min<size_t>(dynb.view().find_first_not_of(' '), dynb.used);
  dynb_delete(dynb, 0, blanks);
  return blanks;
}

void dynb_chop(a_dynb& dynb, size_t size) {
  if (size > kLargestBlock) FailToGrow();
  Resize(dynb, size);
  dynb.used = dynb.avail = static_cast<uint32_t>(size);
}

char* dynb_steal(a_dynb& dynb) {
  dynb_chop(dynb, dynb.used);
  dynb.used = dynb.avail = 0;
  return std::exchange(dynb.buffer, nullptr);
}

void dynb_fini(a_dynb& dynb) { dynb = a_dynb(); }

void* dynb_extend_el(a_dynb& dynb, size_t count, size_t element_size) {
  char* end = Reserve(dynb, count, element_size);
  dynb.used += static_cast<uint32_t>(count);
  return end;
}

void* dynb_insert_el(a_dynb& dynb, size_t index, size_t count, size_t element_size) {
  auto* old_end = static_cast<char*>(dynb_extend_el(dynb, count, element_size));
  char* gap = dynb.buffer + index * element_size;
  std::copy_backward(gap, old_end, old_end + count * element_size);
  return gap;
}

void dynb_delete_el(a_dynb& dynb, size_t index, size_t count, size_t element_size) {
  char* gap = dynb.buffer + index * element_size;
  std::copy(gap + count * element_size, dynb.buffer + dynb.used * element_size, gap);
  dynb.used -= static_cast<uint32_t>(count);
}

void dynb_foreach(a_dynb& dynb, size_t element_size, FunctionRef<void(a_dynb&, void*)> routine) {
  for (size_t offset = 0; offset < dynb.used; offset += element_size) {
    routine(dynb, dynb.buffer + offset);
  }
}

}  // namespace admintool
