// A growable buffer of bytes or of fixed-size elements.
//
// Growth may move the block, so positions handed out are valid only until the next call that adds
// to the buffer. Growth never fails visibly: see AbandonForLackOfMemory. Positions, lengths and
// indexes must lie within the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/function_ref.h"

namespace admintool {

struct a_dynb {
  a_dynb() = default;
  a_dynb(a_dynb&& other) noexcept;
  a_dynb& operator=(a_dynb&& other) noexcept;
  ~a_dynb();

  std::string_view view() const { return {buffer, used}; }

  uint32_t used = 0;       // Bytes in use; elements, for the _el functions.
  uint32_t avail = 0;      // Capacity, in the same unit.
  char* buffer = nullptr;  // Owned. Not terminated unless a function below says so.
};

// Makes room for `length` more bytes and returns the position after the content. dynb_add leaves
// `used` alone; dynb_extend counts the new, uninitialised bytes.
char* dynb_add(a_dynb& dynb, size_t length);
char* dynb_extend(a_dynb& dynb, size_t length);

// Appending. The operand may be part of the buffer's own content. dynb_appstr leaves an uncounted
// terminator after the content, as dynb_null does, and ignores a null text.
void dynb_appchr(a_dynb& dynb, char character);
void dynb_appbuf(a_dynb& dynb, size_t length, const void* bytes);
void dynb_appstr(a_dynb& dynb, const char* text);
void dynb_appstr(a_dynb& dynb, std::string_view text);
void dynb_null(a_dynb& dynb);

// Appends blanks until the content is at least `length` bytes long.
void dynb_pad(a_dynb& dynb, size_t length);

// Opens a gap of `length` bytes at `position` and returns its start.
char* dynb_insert(a_dynb& dynb, size_t position, size_t length);

// Inserts a text that lies outside the buffer, without its terminator; null is ignored.
void dynb_insstr(a_dynb& dynb, size_t position, const char* text);

// Puts the character before and after the content.
void dynb_quote(a_dynb& dynb, char character);

void dynb_delete(a_dynb& dynb, size_t position, size_t length);

// Drops trailing blanks and NUL bytes.
void dynb_trim(a_dynb& dynb);

// Removes leading blanks and returns how many there were.
size_t dynb_trim_left(a_dynb& dynb);

// Resizes both the block and the content to exactly `size` bytes.
void dynb_chop(a_dynb& dynb, size_t size);

// Hands over a block of exactly `used` bytes, to be released with ut_free, and empties the buffer.
[[nodiscard]] char* dynb_steal(a_dynb& dynb);

// Releases the block now and empties the buffer.
void dynb_fini(a_dynb& dynb);

// The element forms of dynb_extend, dynb_insert and dynb_delete.
void* dynb_extend_el(a_dynb& dynb, size_t count, size_t element_size);
void* dynb_insert_el(a_dynb& dynb, size_t index, size_t count, size_t element_size);
void dynb_delete_el(a_dynb& dynb, size_t index, size_t count, size_t element_size);

// Visits the elements of a buffer filled by the byte functions: `used` counts bytes here.
void dynb_foreach(a_dynb& dynb, size_t element_size, FunctionRef<void(a_dynb&, void*)> routine);

}  // namespace admintool
