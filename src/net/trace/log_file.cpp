#include "net/trace/log_file.h"

#include <algorithm>
#include <ctime>

#include "net/text.h"

namespace admintool {
namespace {

constexpr size_t kBytesPerRow = 16;

std::string TimeText(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[64];
  return {text, std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S. ", &local)};
}

std::string OffsetText(size_t offset) {
  return "    " + SSConvertUint32ToZeroPaddedHexString(4, static_cast<uint32_t>(offset)) + ":  ";
}

std::string HexRow(ByteView row) {
  std::string text;
  for (const uint8_t byte : row) text += SSConvertUint32ToZeroPaddedHexString(2, byte) + ' ';
  text.resize(3 * kBytesPerRow + 1, ' ');
  for (const uint8_t byte : row) text += byte >= ' ' && byte <= '~' ? static_cast<char>(byte) : '.';
  return text;
}

}  // namespace

bool UTLogFile::Open(const char* name, bool append) {
  if (!_file_handle) _file_handle.reset(std::fopen(name, append ? "ae" : "we"));
  return _file_handle != nullptr;
}

bool UTLogFile::Close() {
  std::FILE* const file = _file_handle.release();
  return file == nullptr || std::fclose(file) == 0;
}

bool UTLogFile::SetOption(option which, uint32_t value) {
  if (which < opt_count) _options[which] = value;
  return which < opt_count;
}

bool UTLogFile::WriteLineVA(uint32_t /*flags*/, const char* format, va_list args,
                            const utlog_context_info* contexts, uint32_t timestamp) {
  std::string line;
  if (GetBoolOption(opt_prefix_with_timestamp)) {
    line = TimeText(timestamp != 0 ? timestamp : getCurrentTime());
  }
  for (; contexts != nullptr; contexts = contexts->next) line.append(contexts->str) += ' ';
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  return PutLine(line + message);
}

bool UTLogFile::WriteHex(uint32_t /*flags*/, ByteView bytes, const utlog_context_info* /*contexts*/,
                         uint32_t /*timestamp*/) {
  for (size_t offset = 0; offset < bytes.size() && usable(); offset += kBytesPerRow) {
    const size_t count = std::min(kBytesPerRow, bytes.size() - offset);
    PutLine(OffsetText(offset) + HexRow(bytes.subspan(offset, count)));
  }
  return usable();
}

bool UTLogFile::WriteASCII(uint32_t /*flags*/, ByteView bytes,
                           const utlog_context_info* /*contexts*/, uint32_t /*timestamp*/) {
  const std::string_view text = AsText(bytes);
  for (size_t offset = 0; offset < text.size() && usable();) {
    const size_t end = std::min(text.find_first_of("\r\n", offset), text.size());
    PutLine(OffsetText(offset).append(text, offset, end - offset));
    offset = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return usable();
}

bool UTLogFile::PutLine(std::string line) {
  if (!usable()) return false;
  line += '\n';
  _ok = std::fwrite(line.data(), 1, line.size(), _file_handle.get()) == line.size() &&
        std::fflush(_file_handle.get()) == 0;
  return _ok;
}

}  // namespace admintool
