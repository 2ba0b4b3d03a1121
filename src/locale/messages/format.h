// Replaces "%1" to "%9" in a message text by arguments; docs/messages.md lists the type suffixes.
//
// Formatting never fails. An argument that is missing or null prints as "???", and of a number
// that the text names twice only the last is replaced. The forms that take a buffer cut the text to
// fit, terminate it (unless the buffer is empty) and return the length written.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "locale/messages/argument.h"

namespace admintool {

class CharsetConverter;
class Mutex;

// How text arguments reach the output's character set. By default they are copied.
struct ArgConversion {
  CharsetConverter* converter = nullptr;
  Mutex* mutex = nullptr;  // held while the converter is in use
};

size_t VFormatMiscStr(std::span<char> output, std::string_view format, MessageArgs args,
                      ArgConversion conversion = {});

// The wide form stops when fewer than four characters of room remain. It widens the bytes of a
// narrow argument one by one.
size_t VFormatMiscStr(std::span<wchar_t> output, std::wstring_view format, MessageArgs args);

template <typename... Args>
size_t FormatMiscStr(std::span<char> output, std::string_view format, const Args&... args) {
  return VFormatMiscStr(output, format, PackArgs(args...));
}

// Texts from an array. Once a reference meets a null entry, those with higher numbers are missing.
size_t ArrayFormatMiscStr(std::span<char> output, std::string_view format,
                          std::span<const char* const> texts, ArgConversion conversion = {});

// Texts from a block in which each is followed by a NUL.
size_t SQLFormatMiscStr(std::span<char> output, std::string_view format, std::string_view texts,
                        ArgConversion conversion = {});

// The whole text, however long.
std::string VFormatText(std::string_view format, MessageArgs args, ArgConversion conversion = {});
std::wstring VFormatText(std::wstring_view format, MessageArgs args);

template <typename... Args>
std::string FormatText(std::string_view format, const Args&... args) {
  return VFormatText(format, PackArgs(args...));
}

}  // namespace admintool
