#include <algorithm>
#include <cstring>
#include <mutex>

#include "locale/charset/ut_locale.h"
#include "locale/messages/fitted_args.h"
#include "locale/messages/lang_string.h"

namespace admintool {
namespace {

// Buffer sizes: for a text before its conversion, and for one that is about to be formatted.
constexpr size_t kUnconvertedSize = 768;
constexpr size_t kFormatSize = 512;
// No character set takes more than four bytes for one byte of another.
constexpr size_t kConvertedSize = 4 * kUnconvertedSize;

constexpr size_t kUnitSize = sizeof(char16_t);
// A text that ends this close to the end of its buffer may have been cut: a character that did not
// fit whole is left out.
constexpr size_t kLongestCharacter = 4;

size_t GetUtf16Bytes(const UTResFile& file, uint32_t id, std::span<char> buffer) {
  char16_t units[kUnconvertedSize / kUnitSize];
  const size_t room = std::min(std::size(units), buffer.size() / kUnitSize);
  const size_t count = file.GetStringUTF16(id, {units, room});
  if (count != 0) std::memcpy(buffer.data(), units, (count + 1) * kUnitSize);
  return count * kUnitSize;
}

// One wide character for each code unit: surrogates pass through the formatter as they are.
std::wstring FromUtf16(std::string_view bytes, std::endian order) {
  std::wstring text;
  for (ByteReader reader(AsBytes(bytes), order); reader.remaining() >= kUnitSize;) {
    text += static_cast<wchar_t>(reader.Read<uint16_t>());
  }
  return text;
}

std::string ToUtf16(std::wstring_view text, std::endian order) {
  std::vector<uint8_t> bytes;
  ByteWriter writer(bytes, order);
  for (const char32_t character : text) {
    if (character > 0xFFFF) {
      writer.Write<uint16_t>(0xD800 + ((character - 0x10000) >> 10));
      writer.Write<uint16_t>(0xDC00 + (character & 0x3FF));
    } else {
      writer.Write<uint16_t>(character);
    }
  }
  return std::string(AsText(bytes));
}

// Two zero bytes make a text that is empty in every character set.
void Terminate(std::span<char> rest) {
  std::fill_n(rest.begin(), std::min(rest.size(), kUnitSize), '\0');
}

}  // namespace

UTLangStringBase::UTLangStringBase(const UTLocale* locale)
    : locale_(locale), conv_(locale), arg_conv_(locale) {}

void UTLangStringBase::SetResFiles(std::span<UTResFile* const> files) {
  nres_ = std::min(files.size(), kMaxResFiles);
  for (size_t i = 0; i < nres_; ++i) res_[i] = files[i];
  reset();
}

bool UTLangStringBase::AppendResFile(UTResFile* file) {
  if (nres_ == kMaxResFiles) return false;
  res_[nres_++] = file;
  reset();
  return true;
}

void UTLangStringBase::SetDestCharset(const CharsetInfo* charset) {
  dest_csinfo_ = charset;
  reset();
}

void UTLangStringBase::SetArgCharset(const CharsetInfo* charset) {
  arg_csinfo_ = charset;
  reset();
}

void UTLangStringBase::reset() {
  arg_conv_.SetEncodings(dest_csinfo_, arg_csinfo_);
  if (nres_ == 0) {
    src_csinfo_ = nullptr;
    langinfo_ = nullptr;
  } else if (const UTResFile* file = FirstOpenFile()) {
    src_csinfo_ = file->GetSrcCharset();
    langinfo_ = file->GetLanguage();
    if (file->UTF16Supported() && dest_csinfo_ != src_csinfo_ &&
        conv_.SetEncodings(dest_csinfo_, UTLocale::UTF16LE())) {
      src_csinfo_ = UTLocale::UTF16LE();
    }
  }
  conv_.SetEncodings(dest_csinfo_, src_csinfo_);
}

const UTResFile* UTLangStringBase::FirstOpenFile() const {
  for (const UTResFile* file : GetResFiles()) {
    if (file->IsOpen()) return file;
  }
  return nullptr;
}

void* UTLangStringBase::GetDLLHandle() const {
  const UTResFile* file = FirstOpenFile();
  return file ? file->GetDLLHandle() : nullptr;
}

std::string UTLangStringBase::GetResourcePath() const {
  for (const UTResFile* file : GetResFiles()) {
    if (!file->IsOpen() || !file->GetLanguage()) continue;
    std::string path = file->find_resource_file(file->GetLanguage()->iso_label(), false);
    if (!path.empty()) return path;
  }
  return {};
}

size_t UTLangStringBase::do_get_string(uint32_t id, std::span<char> buffer) const {
  const bool as_utf16 = src_csinfo_ == UTLocale::UTF16LE();
  for (const UTResFile* file : GetResFiles()) {
    const size_t length = as_utf16 ? GetUtf16Bytes(*file, id, buffer) : file->GetString(id, buffer);
    if (length != 0) return length;
  }
  return 0;
}

size_t UTLangStringBase::GetString(uint32_t id, std::span<char> buffer) const {
  if (buffer.empty()) return 0;
  buffer[0] = '\0';
  if (conv_.is_identity()) return do_get_string(id, buffer);

  char text[kUnconvertedSize];
  const size_t length = do_get_string(id, text);
  if (length == 0) return 0;

  size_t written = 0;
  const std::lock_guard lock(mutex_);
  conv_.Convert(buffer.data(), buffer.size() - 1, &written, text, length);
  buffer[written] = '\0';
  return written;
}

std::string UTLangStringBase::GetString(uint32_t id) const {
  char text[kConvertedSize];
  return {text, GetString(id, text)};
}

ArgConversion UTLangStringBase::arg_conversion() const {
  return {arg_csinfo_ ? &arg_conv_ : nullptr, &mutex_};
}

bool UTLangStringBase::delivers_utf16() const {
  return conv_.DestCharset()->min_char_size() == kUnitSize;
}

std::string UTLangStringBase::FormatUtf16(std::string_view format, MessageArgs args) const {
  const auto order = dest_csinfo_ == UTLocale::UTF16BE() ? std::endian::big : std::endian::little;
  std::vector<MessageArg> wide_args(args.begin(), args.end());
  std::vector<std::wstring> converted(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!arg_csinfo_ || args[i].kind() != MessageArg::Kind::kText) continue;
    converted[i] = FromUtf16(VFormatText("%1", args.subspan(i, 1), arg_conversion()), order);
    wide_args[i] = std::wstring_view(converted[i]);
  }
  return ToUtf16(VFormatText(FromUtf16(format, order), wide_args), order);
}

std::string UTLangStringBase::VFormat(uint32_t id, MessageArgs args) const {
  const std::string format = GetString(id);
  return delivers_utf16() ? FormatUtf16(format, args) : VFormatText(format, args, arg_conversion());
}

size_t UTLangStringBase::VFormatMiscLangStr(uint32_t id, std::span<char> buffer,
                                            MessageArgs args) const {
  char text[kFormatSize];
  const std::string_view format(text, GetString(id, text));
  if (format.empty() || (delivers_utf16() && buffer.size() < kUnitSize)) {
    Terminate(buffer);
    return 0;
  }
  const size_t length = FormatInto(buffer, format, args);
  if (length + kLongestCharacter < buffer.size()) return length;  // nothing was cut

  const auto whole_length = [&](MessageArgs some) {
    return delivers_utf16() ? FormatUtf16(format, some).size()
                            : VFormatText(format, some, arg_conversion()).size();
  };
  const size_t room =
      delivers_utf16() ? (buffer.size() / kUnitSize - 1) * kUnitSize : buffer.size() - 1;
  const FittedArgs fitted(args, room, whole_length);
  return fitted.shortened() ? FormatInto(buffer, format, fitted.args()) : length;
}

size_t UTLangStringBase::FormatInto(std::span<char> buffer, std::string_view format,
                                    MessageArgs args) const {
  if (!delivers_utf16()) return VFormatMiscStr(buffer, format, args, arg_conversion());

  const size_t room = (buffer.size() / kUnitSize - 1) * kUnitSize;
  const size_t length = FormatUtf16(format, args).copy(buffer.data(), room);
  Terminate(buffer.subspan(length));
  return length;
}

size_t UTLangStringBase::ArrayFormatMiscLangStr(uint32_t id, std::span<char> buffer,
                                                std::span<const char* const> texts) const {
  char format[kMessageBufferSize];
  return ArrayFormatMiscStr(buffer, {format, GetString(id, format)}, texts, arg_conversion());
}

size_t UTLangStringBase::SQLFormatMiscLangStr(uint32_t id, std::span<char> buffer,
                                              std::string_view texts) const {
  char format[kMessageBufferSize];
  return SQLFormatMiscStr(buffer, {format, GetString(id, format)}, texts, arg_conversion());
}

}  // namespace admintool
