#include "locale/messages/format.h"

#include <algorithm>
#include <mutex>

#include "base/text/ascii.h"
#include "base/text/number.h"
#include "base/thread/mutex.h"
#include "locale/charset/converter/converter.h"

namespace admintool {
namespace {

constexpr size_t kMaxArgs = 9;
constexpr std::string_view kMissing = "???";
constexpr size_t kWideReserve = 3;  // characters at the end of a wide buffer that get no text

enum class Style {
  kText,
  kUnconvertedText,
  kCharacter,
  kSigned32,
  kUnsigned32,
  kSigned64,
  kUnsigned64,
  kHex16,
  kHex32,
};

bool IsTextStyle(Style style) { return style == Style::kText || style == Style::kUnconvertedText; }

struct a_param_type_info {
  std::string_view suffix;
  Style style;
};

constexpr a_param_type_info paramTypeTable[] = {
    {"!s!", Style::kText},       {"!d!", Style::kSigned32},         {"!c!", Style::kCharacter},
    {"!u!", Style::kUnsigned32}, {"!ld!", Style::kSigned32},        {"!lu!", Style::kUnsigned32},
    {"!lld!", Style::kSigned64}, {"!llu!", Style::kUnsigned64},     {"!4x!", Style::kHex16},
    {"!8x!", Style::kHex32},     {"!at!", Style::kUnconvertedText},
};

// Where a format last names one argument.
struct a_param_info {
  size_t position = std::string_view::npos;
  size_t length = 0;  // 0 when it does not name it
  Style style = Style::kText;
};

using a_param_table = std::array<a_param_info, kMaxArgs>;

// The argument that a reference at the start of `text` names; kMaxArgs when there is none.
template <typename Text>
size_t ReferencedArg(Text text) {
  const bool is_reference = text.size() > 1 && text[0] == '%' && text[1] >= '1' && text[1] <= '9';
  return is_reference ? text[1] - '1' : kMaxArgs;
}

template <typename Text>
a_param_info DescribeReference(Text format, size_t position) {
  constexpr size_t kPlainLength = 2;
  const Text rest = format.substr(position + kPlainLength);
  for (const auto& [suffix, style] : paramTypeTable) {
    if (rest.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), rest.begin())) {
      return {position, kPlainLength + suffix.size(), style};
    }
  }
  return {position, kPlainLength, Style::kText};
}

template <typename Text>
a_param_table ScanReferences(Text format) {
  a_param_table table;
  // The character after a "%" starts nothing, even if it is another "%".
  for (size_t at = format.find('%'); at != Text::npos; at = format.find('%', at + 2)) {
    const size_t index = ReferencedArg(format.substr(at));
    if (index < kMaxArgs) table[index] = DescribeReference(format, at);
  }
  return table;
}

using NumberBuffer = char[kDecimalTextSize];

std::string_view HexText(uint64_t value, size_t digits, NumberBuffer& buffer) {
  for (size_t i = digits; i-- > 0; value /= 16) buffer[i] = kLowerHexDigits[value % 16];
  return {buffer, digits};
}

// The way to print a number for which the format expects a text.
Style NaturalStyle(MessageArg::Kind kind) {
  if (kind == MessageArg::Kind::kCharacter) return Style::kCharacter;
  return kind == MessageArg::Kind::kSigned ? Style::kSigned64 : Style::kUnsigned64;
}

std::string_view NumberText(const MessageArg& arg, Style style, NumberBuffer& buffer) {
  const uint64_t value = arg.number();
  switch (style) {
    case Style::kText:
    case Style::kUnconvertedText:
      return NumberText(arg, NaturalStyle(arg.kind()), buffer);
    case Style::kCharacter:
      buffer[0] = static_cast<char>(value);
      return {buffer, buffer[0] != '\0'};
    case Style::kSigned32:
      return i32toa(static_cast<int32_t>(value), buffer, 10);
    case Style::kUnsigned32:
      return u32toa(static_cast<uint32_t>(value), buffer, 10);
    case Style::kSigned64:
      return i64toa(static_cast<int64_t>(value), buffer, 10);
    case Style::kUnsigned64:
      return u64toa(value, buffer, 10);
    case Style::kHex16:
      return HexText(value, 4, buffer);
    case Style::kHex32:
      return HexText(value, 8, buffer);
  }
  return kMissing;
}

// Takes what fits of the text that is appended, and allocates nothing.
template <typename Char>
class BufferSink {
 public:
  // `reserve` characters at the end stay free; the terminator takes the first of them.
  BufferSink(std::span<Char> buffer, size_t reserve)
      : buffer_(buffer), limit_(buffer.size() - std::min(reserve, buffer.size())) {}

  void Append(std::basic_string_view<Char> text) {
    length_ += text.copy(buffer_.data() + length_, limit_ - length_);
  }

  void AppendConverted(std::string_view text, CharsetConverter& converter) {
    size_t written = 0;
    converter.Convert(buffer_.data() + length_, limit_ - length_, &written, text.data(),
                      text.size());
    length_ += written;
  }

  size_t Finish() {
    buffer_[length_] = 0;
    return length_;
  }

 private:
  std::span<Char> buffer_;
  size_t limit_;
  size_t length_ = 0;
};

template <typename Char>
class StringSink {
 public:
  void Append(std::basic_string_view<Char> text) { text_ += text; }

  void AppendConverted(std::string_view text, CharsetConverter& converter) {
    std::string converted;
    converter.Convert(converted, text);
    text_ += converted;
  }

  std::basic_string<Char> Finish() { return std::move(text_); }

 private:
  std::basic_string<Char> text_;
};

template <typename Char, template <typename> class Sink>
class Formatter {
 public:
  using Text = std::basic_string_view<Char>;

  explicit Formatter(Sink<Char> sink, ArgConversion conversion = {})
      : sink_(std::move(sink)), conversion_(conversion) {}

  auto Format(Text format, MessageArgs args) {
    const a_param_table table = ScanReferences(format);
    size_t done = 0;
    for (size_t at = format.find('%'); at != Text::npos; at = format.find('%', done)) {
      const size_t index = ReferencedArg(format.substr(at));
      if (index < kMaxArgs && table[index].position == at) {
        sink_.Append(format.substr(done, at - done));
        Place(index < args.size() ? args[index] : MessageArg(), table[index].style);
        done = at + table[index].length;
      } else {
        sink_.Append(format.substr(done, at + 1 - done));
        done = at + 1;
        if (format.substr(done).starts_with('%')) ++done;
      }
    }
    sink_.Append(format.substr(done));
    return sink_.Finish();
  }

 private:
  static constexpr bool kWide = std::is_same_v<Char, wchar_t>;

  void Place(const MessageArg& arg, Style style) {
    const bool text_wanted = IsTextStyle(style);
    switch (arg.kind()) {
      case MessageArg::Kind::kText:
        if (style == Style::kText) return PlaceConverted(arg.text());
        if (text_wanted) return PlaceBytes(arg.text());
        break;
      case MessageArg::Kind::kWideText:
        if constexpr (kWide) {
          if (text_wanted) return sink_.Append(arg.wide_text());
        }
        break;
      case MessageArg::Kind::kCharacter:
      case MessageArg::Kind::kSigned:
      case MessageArg::Kind::kUnsigned: {
        NumberBuffer buffer;
        return PlaceBytes(NumberText(arg, style, buffer));
      }
      case MessageArg::Kind::kMissing:
        break;
    }
    PlaceBytes(kMissing);
  }

  void PlaceConverted(std::string_view text) {
    if constexpr (!kWide) {
      if (conversion_.converter && !conversion_.converter->is_identity()) {
        std::unique_lock<Mutex> lock;
        if (conversion_.mutex) lock = std::unique_lock(*conversion_.mutex);
        return sink_.AppendConverted(text, *conversion_.converter);
      }
    }
    PlaceBytes(text);
  }

  void PlaceBytes(std::string_view text) {
    if constexpr (kWide) {
      for (const unsigned char byte : text) {
        const wchar_t character = byte;
        sink_.Append({&character, 1});
      }
    } else {
      sink_.Append(text);
    }
  }

  Sink<Char> sink_;
  ArgConversion conversion_;
};

}  // namespace

size_t VFormatMiscStr(std::span<char> output, std::string_view format, MessageArgs args,
                      ArgConversion conversion) {
  if (output.empty()) return 0;
  return Formatter(BufferSink(output, 1), conversion).Format(format, args);
}

size_t VFormatMiscStr(std::span<wchar_t> output, std::wstring_view format, MessageArgs args) {
  if (output.empty()) return 0;
  return Formatter(BufferSink(output, kWideReserve)).Format(format, args);
}

std::string VFormatText(std::string_view format, MessageArgs args, ArgConversion conversion) {
  return Formatter(StringSink<char>(), conversion).Format(format, args);
}

std::wstring VFormatText(std::wstring_view format, MessageArgs args) {
  return Formatter(StringSink<wchar_t>()).Format(format, args);
}

size_t ArrayFormatMiscStr(std::span<char> output, std::string_view format,
                          std::span<const char* const> texts, ArgConversion conversion) {
  const a_param_table table = ScanReferences(format);
  std::array<MessageArg, kMaxArgs> args;
  for (size_t i = 0; i < std::min(kMaxArgs, texts.size()); ++i) {
    if (table[i].length == 0 || !IsTextStyle(table[i].style)) continue;
    if (!texts[i]) break;
    args[i] = texts[i];
  }
  return VFormatMiscStr(output, format, args, conversion);
}

size_t SQLFormatMiscStr(std::span<char> output, std::string_view format, std::string_view texts,
                        ArgConversion conversion) {
  // The block's last text may lack its terminator, so no pointer into it can serve as a C string.
  std::array<MessageArg, kMaxArgs> args;
  for (size_t i = 0; i < kMaxArgs && !texts.empty(); ++i) {
    const std::string_view text = texts.substr(0, texts.find('\0'));
    args[i] = text;
    texts.remove_prefix(std::min(text.size() + 1, texts.size()));
  }
  return VFormatMiscStr(output, format, args, conversion);
}

}  // namespace admintool
