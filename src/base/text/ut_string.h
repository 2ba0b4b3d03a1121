#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/memory/allocate.h"

namespace admintool {

// The allocation family as an object.
class UTHeap {
 public:
  static void* Alloc(size_t size) { return ut_alloc(size); }
  static void Free(void* block) { ut_free(block); }
  static void* Realloc(void* block, size_t size) { return ut_realloc(block, size); }
  static char* Strdup(const char* text) { return ut_strdup(text); }
  static char* Strndup(const char* text, size_t maximum) { return ut_strndup(text, maximum); }
};

// A growable, terminated text in a block of the allocation family.
//
// Unlike std::string it tells "no text" (no block, c_str() null) from the empty text, never throws,
// and can hand its block to a caller who releases it with ut_free. When memory runs out an append
// changes nothing and an assignment leaves no text. Any operand may be part of the string itself.
class UTString {
 public:
  UTString() = default;
  explicit UTString(UTHeap* heap) : _heap(heap != nullptr ? heap : &_my_heap) {}
  UTString(const char* text, UTHeap* heap = nullptr) : UTString(heap) { _set(text); }
  UTString(const UTString& other, UTHeap* heap = nullptr) : UTString(heap) { *this = other; }
  UTString(UTString&& other) noexcept;
  virtual ~UTString() { clear(); }

  UTString& operator=(const char* text);
  UTString& operator=(const UTString& other);
  UTString& operator=(UTString&& other) noexcept;
  void _set(const char* text);
  void _set(const char* text, size_t length);

  // Releases the block.
  void clear();

  void append(const char* text, size_t length);
  UTString& operator+=(const char* text);
  UTString& operator+=(const UTString& other) { return *this += other._str; }
  UTString& operator+=(std::string_view text);
  UTString& operator+=(char character) { return *this += std::string_view(&character, 1); }
  UTString& operator+=(int32_t value) { return *this += int64_t{value}; }
  UTString& operator+=(uint32_t value) { return *this += uint64_t{value}; }
  UTString& operator+=(int64_t value);
  UTString& operator+=(uint64_t value);

  template <typename Operand>
  UTString& operator<<(const Operand& operand) {
    return *this += operand;
  }

  template <typename Operand>
  UTString operator+(const Operand& operand) const {
    UTString sum(*this);
    sum += operand;
    return sum;
  }

  // These give false, and change nothing, when memory runs out. The block never shrinks;
  // predictive_reserve leaves spare room for appends to come.
  bool reserve(size_t capacity);
  bool predictive_reserve(size_t minimum);
  bool resize(size_t length, char fill);

  // Hands over the block, which may be null, and leaves no text.
  [[nodiscard]] char* steal();

  // NUL at and beyond the length.
  char operator[](size_t index) const { return index < _len ? _str[index] : '\0'; }

  // A string without text equals only a null text or another such string.
  bool operator==(const char* text) const;
  bool operator==(const UTString& other) const;
  bool eqi(const char* text) const;
  bool eqi(const UTString& other) const { return eqi(other._str); }

  const char* c_str() const { return _str; }
  std::string_view view() const { return {_str, _len}; }
  size_t length() const { return _len; }
  size_t capacity() const { return _capacity; }
  UTHeap* heap() const { return _heap; }

 private:
  char* _str = nullptr;
  size_t _len = 0;
  size_t _capacity = 0;       // The block holds one byte more, for the terminator.
  UTHeap* _heap = &_my_heap;  // Recorded for the owner; the block is always the family's.
  UTHeap _my_heap;
};

}  // namespace admintool
