#include "base/text/ut_string.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text/ascii.h"
#include "base/text/number.h"

namespace admintool {
namespace {

constexpr size_t kMinimumCapacity = 15;
constexpr size_t kMaximumSpareRoom = 256;

}  // namespace

UTString::UTString(UTString&& other) noexcept { *this = std::move(other); }

UTString& UTString::operator=(const char* text) {
  _set(text);
  return *this;
}

UTString& UTString::operator=(const UTString& other) {
  if (this != &other) _set(other._str, other._len);
  return *this;
}

UTString& UTString::operator=(UTString&& other) noexcept {
  if (this == &other) return *this;
  clear();
  _len = other._len;
  _capacity = other._capacity;
  _str = other.steal();
  return *this;
}

void UTString::_set(const char* text) { _set(text, text != nullptr ? std::strlen(text) : 0); }

void UTString::_set(const char* text, size_t length) {
  const HeapPtr<char> old_block(steal());  // The text may lie in it.
  if (text == nullptr || !predictive_reserve(length)) return;
  append(text, length);
}

void UTString::clear() { ut_free(steal()); }

void UTString::append(const char* text, size_t length) {
  if (text == nullptr || length == 0) return;
  // Growing moves the text, and with it an operand that is part of it.
  const size_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(_str);
  const bool own_text = offset < _len;
  if (!predictive_reserve(_len + length)) return;
  std::memmove(_str + _len, own_text ? _str + offset : text, length);
  _len += length;
  _str[_len] = '\0';
}

UTString& UTString::operator+=(const char* text) {
  return text != nullptr ? *this += std::string_view(text) : *this;
}

UTString& UTString::operator+=(std::string_view text) {
  append(text.data(), text.size());
  return *this;
}

UTString& UTString::operator+=(int64_t value) {
  char digits[kDecimalTextSize];
  return *this += i64toa(value, digits, 10);
}

UTString& UTString::operator+=(uint64_t value) {
  char digits[kDecimalTextSize];
  return *this += u64toa(value, digits, 10);
}

bool UTString::reserve(size_t capacity) {
  if (_str != nullptr && capacity <= _capacity) return true;
  if (capacity == SIZE_MAX) return false;
  auto* block = static_cast<char*>(ut_realloc(_str, capacity + 1));
  if (block == nullptr) return false;
  _str = block;
  _capacity = capacity;
  _str[_len] = '\0';
  return true;
}

bool UTString::predictive_reserve(size_t minimum) {
  if (_capacity >= std::max(minimum, kMinimumCapacity)) return true;
  const size_t spare = std::min({minimum / 2, kMaximumSpareRoom, SIZE_MAX - minimum});
  return reserve(std::max(minimum + spare, kMinimumCapacity));
}

bool UTString::resize(size_t length, char fill) {
  if (!reserve(length)) return false;
  if (length > _len) std::fill(_str + _len, _str + length, fill);
  _len = length;
  _str[_len] = '\0';
  return true;
}

char* UTString::steal() {
  _len = _capacity = 0;
  return std::exchange(_str, nullptr);
}

bool UTString::operator==(const char* text) const {
  return _str == nullptr || text == nullptr ? _str == text : view() == text;
}

bool UTString::operator==(const UTString& other) const {
  return (_str == nullptr) == (other._str == nullptr) && view() == other.view();
}

bool UTString::eqi(const char* text) const { return ut_stricmp(_str, text) == 0; }

}  // namespace admintool
