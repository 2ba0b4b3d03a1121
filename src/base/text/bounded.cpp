#include "base/text/bounded.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace admintool {
namespace {

void ReportRest(char* position, size_t left, char** next, size_t* room) {
  if (next != nullptr) *next = position;
  if (room != nullptr) *room = left;
}

// Stores what fits of the text, and a terminator, in a buffer that is not empty.
size_t StoreTerminated(char* destination, size_t size, std::string_view text) {
  const size_t length = std::min(text.size(), size - 1);
  std::char_traits<char>::move(destination, text.data(), length);
  destination[length] = '\0';
  return length;
}

std::string_view Prefix(const char* text, size_t maximum) {
  return {text, ut_strnlen(text, maximum)};
}

uint32_t Saturate(size_t value) {
  return static_cast<uint32_t>(std::min<size_t>(value, UINT32_MAX));
}

}  // namespace

bool ut_strcpy(char* destination, size_t size, std::string_view source, char** next, size_t* room) {
  const size_t length = size != 0 ? StoreTerminated(destination, size, source) : 0;
  if (size - length > 1) {
    ReportRest(destination + length, size - length, next, room);
  } else {
    ReportRest(destination + size, 0, next, room);
  }
  return source.size() < size;
}

bool ut_strcpy(char* destination, size_t size, const char* source, char** next, size_t* room) {
  return source != nullptr && ut_strcpy(destination, size, std::string_view(source), next, room);
}

bool ut_strncpy(char* destination, size_t size, const char* source, size_t count, char** next,
                size_t* room) {
  if (source != nullptr) return ut_strcpy(destination, size, Prefix(source, count), next, room);
  ReportRest(destination, size, next, room);
  return count == 0;
}

bool ut_strcat(char* destination, size_t size, std::string_view source, char** next, size_t* room) {
  const size_t used = ut_strnlen(destination, size);
  return ut_strcpy(destination + used, size - used, source, next, room);
}

bool ut_strcat(char* destination, size_t size, const char* source, char** next, size_t* room) {
  return source != nullptr && ut_strcat(destination, size, std::string_view(source), next, room);
}

bool ut_strncat(char* destination, size_t size, const char* source, size_t count, char** next,
                size_t* room) {
  return source != nullptr && ut_strcat(destination, size, Prefix(source, count), next, room);
}

bool ut_memcpy(void* destination, size_t size, const void* source, size_t source_size, char** next,
               size_t* room) {
  const size_t length = std::min(size, source_size);
  if (length != 0) std::memmove(destination, source, length);
  ReportRest(static_cast<char*>(destination) + length, size - length, next, room);
  return length == source_size;
}

int ut_vsnprintf(char* destination, size_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  const int length = std::vsnprintf(destination, size, format, arguments);
  destination[size - 1] = '\0';
  return length >= 0 && static_cast<size_t>(length) < size ? length : -1;
}

int ut_snprintf(char* destination, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = ut_vsnprintf(destination, size, format, arguments);
  va_end(arguments);
  return length;
}

size_t ut_strnlen(const char* text, size_t maximum) {
  return maximum != 0 ? strnlen(text, maximum) : 0;
}

size_t ut_wcslen(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

size_t AddCharsToBuffer(char* buffer, size_t size, size_t used, const char* text) {
  if (text == nullptr || used + 1 >= size) return used;
  return used + StoreTerminated(buffer + used, size - used, text);
}

size_t qdc_strlcpy(char* destination, const char* source, size_t size) {
  qdc_buf_t buffer(destination, size);
  buffer.bappend(source);
  return buffer.offset();
}

size_t qdc_strlcat(char* destination, const char* source, size_t size) {
  qdc_buf_t buffer(destination, size);
  buffer.concat_from(Saturate(ut_strnlen(destination, size)));
  buffer.bappend(source);
  return buffer.offset();
}

void qdc_buf_t::init(char* buffer, size_t size) {
  _buff = buffer;
  _size = Saturate(size);
  _offs = 0;
}

void qdc_buf_t::bappend(const char* text, size_t length) {
  if (!overflowed()) StoreTerminated(_buff + _offs, _size - _offs, {text, length});
  Advance(length);
}

int qdc_buf_t::bprintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = bvprintf(format, arguments);
  va_end(arguments);
  return length;
}

int qdc_buf_t::bvprintf(const char* format, va_list arguments) {
  const int length = overflowed() ? std::vsnprintf(nullptr, 0, format, arguments)
                                  : std::vsnprintf(_buff + _offs, _size - _offs, format, arguments);
  if (length > 0) Advance(static_cast<size_t>(length));
  return length;
}

void qdc_buf_t::Advance(size_t length) { _offs = Saturate(_offs + length); }

}  // namespace admintool
