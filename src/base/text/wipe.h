// Keeps passwords and keys out of memory that is given back.
#pragma once

#include <cstring>
#include <string>

namespace admintool {

// Overwrites all of the string's storage with zeros and leaves it empty.
inline void Wipe(std::string& text) {
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// Wipes a string at the end of a scope.
class ScopedWipe {
 public:
  explicit ScopedWipe(std::string& text) : text_(text) {}
  ~ScopedWipe() { Wipe(text_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  std::string& text_;
};

}  // namespace admintool
