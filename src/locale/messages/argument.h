// The arguments of a message. Each knows its own type, so no text can make the formatter misread
// one. Call sites pass plain values; the variadic templates wrap them.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace admintool {

// Refers to a text without copying it.
class MessageArg {
 public:
  enum class Kind : uint8_t { kMissing, kText, kWideText, kCharacter, kSigned, kUnsigned };

  MessageArg() = default;
  MessageArg(std::nullptr_t) {}

  MessageArg(std::string_view text) : kind_(Kind::kText), text_(text.data()), value_(text.size()) {}
  MessageArg(const std::string& text) : MessageArg(std::string_view(text)) {}
  MessageArg(const char* text) {
    if (text) *this = std::string_view(text);
  }

  MessageArg(std::wstring_view text)
      : kind_(Kind::kWideText), text_(text.data()), value_(text.size()) {}
  MessageArg(const wchar_t* text) {
    if (text) *this = std::wstring_view(text);
  }

  MessageArg(char character) : kind_(Kind::kCharacter), value_(static_cast<uint8_t>(character)) {}

  template <std::integral T>
  MessageArg(T number)
      : kind_(std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned),
        value_(static_cast<uint64_t>(number)) {}

  template <typename T>
  requires std::is_enum_v<T> MessageArg(T number)
      : MessageArg(+static_cast<std::underlying_type_t<T>>(number)) {}

  Kind kind() const { return kind_; }
  // Each is valid for its own kind only. A signed number is in two's complement.
  std::string_view text() const { return {static_cast<const char*>(text_), value_}; }
  std::wstring_view wide_text() const { return {static_cast<const wchar_t*>(text_), value_}; }
  uint64_t number() const { return value_; }

 private:
  Kind kind_ = Kind::kMissing;
  const void* text_ = nullptr;
  uint64_t value_ = 0;  // the number, or the text's length
};

// Entry 0 stands for "%1".
using MessageArgs = std::span<const MessageArg>;

// Converts to MessageArgs, which then stay valid to the end of the full expression.
template <typename... Args>
std::array<MessageArg, sizeof...(Args)> PackArgs(const Args&... args) {
  return {MessageArg(args)...};
}

}  // namespace admintool
