#include "net/trace/log.h"

#include <algorithm>
#include <bit>
#include <ctime>

namespace admintool {
namespace {

constexpr uint32_t kCategoryCount = 6;

}  // namespace

bool UTLog::WriteLineVA(uint32_t flags, const char* format, va_list args,
                        const utlog_context_info* contexts, uint32_t timestamp) {
  return _subLog != nullptr && _subLog->WriteLineVA(flags, format, args, contexts, timestamp);
}

bool UTLog::WriteLine(uint32_t flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool written = WriteLineVA(flags, format, args, nullptr, 0);
  va_end(args);
  return written;
}

bool UTLog::WriteLineWithPrefix(const char* prefix, uint32_t flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool written = WriteLineVAWithPrefix(prefix, flags, format, args);
  va_end(args);
  return written;
}

bool UTLog::WriteLineVAWithPrefix(const char* prefix, uint32_t flags, const char* format,
                                  va_list args) {
  const utlog_context_info link{prefix, nullptr};
  return WriteLineVA(flags, format, args, prefix != nullptr ? &link : nullptr, 0);
}

bool UTLog::WriteHex(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                     uint32_t timestamp) {
  return _subLog != nullptr && _subLog->WriteHex(flags, bytes, contexts, timestamp);
}

bool UTLog::WriteASCII(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                       uint32_t timestamp) {
  return _subLog != nullptr && _subLog->WriteASCII(flags, bytes, contexts, timestamp);
}

uint32_t UTLog::getCurrentTime() { return static_cast<uint32_t>(std::time(nullptr)); }

template <typename Write>
bool UTLogContext::Forward(uint32_t flags, const utlog_context_info* contexts, Write write) const {
  if (!Passes(flags)) return _subLog != nullptr;
  const utlog_context_info link{_str.c_str(), contexts};
  return write(_str.empty() ? contexts : &link);
}

bool UTLogContext::WriteLineVA(uint32_t flags, const char* format, va_list args,
                               const utlog_context_info* contexts, uint32_t timestamp) {
  return Forward(flags, contexts, [&](const utlog_context_info* chain) {
    return _subLog->WriteLineVA(flags, format, args, chain, timestamp);
  });
}

bool UTLogContext::WriteHex(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                            uint32_t timestamp) {
  return Forward(flags, contexts, [&](const utlog_context_info* chain) {
    return _subLog->WriteHex(flags, bytes, chain, timestamp);
  });
}

bool UTLogContext::WriteASCII(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                              uint32_t timestamp) {
  return Forward(flags, contexts, [&](const utlog_context_info* chain) {
    return _subLog->WriteASCII(flags, bytes, chain, timestamp);
  });
}

uint32_t UTLogContext::GetDefaultFilterFromLevel(uint32_t level) {
  return (1u << std::min(level, kCategoryCount)) - 1;
}

uint32_t UTLogContext::GetDefaultLevelFromFilter(uint32_t filter) {
  return std::bit_width(filter & GetDefaultFilterFromLevel(kCategoryCount));
}

}  // namespace admintool
