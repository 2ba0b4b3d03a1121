// Copying, appending and formatting into fixed buffers.
//
// A destination's size counts the terminator. Text that does not fit is cut, the result is always
// terminated when the size is at least 1, and the functions return whether everything fitted.
//
// `next` and `room` receive the destination and size for a following append. A room of one byte
// holds no text and is reported as 0, with `next` one past the buffer; from then on chained calls
// write nothing and return false.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace admintool {

// A null source touches nothing and gives false.
bool ut_strcpy(char* destination, size_t size, const char* source, char** next = nullptr,
               size_t* room = nullptr);
bool ut_strcpy(char* destination, size_t size, std::string_view source, char** next = nullptr,
               size_t* room = nullptr);

// Copies at most `count` characters. A null source leaves the destination alone, reports all of it
// as room and succeeds only for a count of 0.
bool ut_strncpy(char* destination, size_t size, const char* source, size_t count,
                char** next = nullptr, size_t* room = nullptr);

// Append to the terminated text in the destination. A null source touches nothing and gives false.
bool ut_strcat(char* destination, size_t size, const char* source, char** next = nullptr,
               size_t* room = nullptr);
bool ut_strcat(char* destination, size_t size, std::string_view source, char** next = nullptr,
               size_t* room = nullptr);
bool ut_strncat(char* destination, size_t size, const char* source, size_t count,
                char** next = nullptr, size_t* room = nullptr);

// Copies bytes: there is no terminator, and a room of 1 is reported as 1.
bool ut_memcpy(void* destination, size_t size, const void* source, size_t source_size,
               char** next = nullptr, size_t* room = nullptr);

// The formatted length, or -1 when the text was cut.
[[gnu::format(printf, 3, 4)]] int ut_snprintf(char* destination, size_t size, const char* format,
                                              ...);
[[gnu::format(printf, 3, 0)]] int ut_vsnprintf(char* destination, size_t size, const char* format,
                                               va_list arguments);

// The position of the first NUL within `maximum` bytes, else `maximum`.
size_t ut_strnlen(const char* text, size_t maximum);

// The number of 16-bit units before the first zero unit.
size_t ut_wcslen(const char16_t* text);

// Appends after the first `used` bytes as much of the text as fits; returns the new used length.
size_t AddCharsToBuffer(char* buffer, size_t size, size_t used, const char* text);

// Copy and append that return the length the text would have had with unlimited room.
size_t qdc_strlcpy(char* destination, const char* source, size_t size);
size_t qdc_strlcat(char* destination, const char* source, size_t size);

// A caller's buffer with a running offset. The offset counts everything appended, stored or not,
// so after an overflow it tells how much room the whole text needs.
class qdc_buf_t {
 public:
  qdc_buf_t() = default;
  qdc_buf_t(char* buffer, size_t size) { init(buffer, size); }

  // Takes the buffer without writing to it.
  void init(char* buffer, size_t size);

  // Continues after text that is already in the buffer.
  void concat_from(uint32_t offset) { _offs = offset; }

  void bappend(const char* text, size_t length);
  void bappend(std::string_view text) { bappend(text.data(), text.size()); }
  void bappend(char character) { bappend(&character, 1); }

  // The formatted length, whether or not it fitted.
  [[gnu::format(printf, 2, 3)]] int bprintf(const char* format, ...);
  [[gnu::format(printf, 2, 0)]] int bvprintf(const char* format, va_list arguments);

  uint32_t offset() const { return _offs; }
  bool overflowed() const { return _offs >= _size; }

 private:
  void Advance(size_t length);

  char* _buff = nullptr;
  uint32_t _size = 0;
  uint32_t _offs = 0;
};

}  // namespace admintool
