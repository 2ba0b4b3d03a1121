#pragma once

#include <string>

namespace admintool {

// A parameter type for text that goes on to the operating system and so needs its terminator.
// It borrows the characters: take it as an argument, never keep it.
class ZString {
 public:
  ZString(const char* text) : text_(text) {}
  ZString(const std::string& text) : text_(text.c_str()) {}

  const char* c_str() const { return text_; }

 private:
  const char* text_;
};

}  // namespace admintool
