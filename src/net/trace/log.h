// A trace is a chain of logs: a file at the bottom, and above it contexts, each of which adds its
// word to every line and drops the categories that its filter does not allow. Nothing here locks.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

// The categories of a write, as bits. Trace level n lets the lowest n through.
namespace trace {
inline constexpr uint32_t kError = 1;
inline constexpr uint32_t kEvent = 2;
inline constexpr uint32_t kCancel = 4;
inline constexpr uint32_t kDetail = 8;
inline constexpr uint32_t kDump = 16;
inline constexpr uint32_t kNotFound = 32;
inline constexpr uint32_t kEverything = ~uint32_t{0};
}  // namespace trace

// The words of a line, outermost first. The links live on the callers' stacks.
struct utlog_context_info {
  const char* str;
  const utlog_context_info* next;
};

// Passes everything to its parent; without one, every operation is false. A timestamp of 0 is now.
class UTLog {
 public:
  explicit UTLog(UTLog* parent = nullptr) : _subLog(parent) {}
  UTLog(const UTLog&) = delete;
  UTLog& operator=(const UTLog&) = delete;
  virtual ~UTLog() = default;

  virtual bool WriteLineVA(uint32_t flags, const char* format, va_list args,
                           const utlog_context_info* contexts, uint32_t timestamp);
  [[gnu::format(printf, 4, 5)]] virtual bool WriteLineWithPrefix(const char* prefix, uint32_t flags,
                                                                 const char* format, ...);
  virtual bool WriteLineVAWithPrefix(const char* prefix, uint32_t flags, const char* format,
                                     va_list args);
  virtual bool WriteHex(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                        uint32_t timestamp);
  virtual bool WriteASCII(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                          uint32_t timestamp);

  // Bracket a line and its dump, for a log that threads share.
  virtual bool AcquireLock() { return _subLog != nullptr && _subLog->AcquireLock(); }
  virtual bool ReleaseLock() { return _subLog != nullptr && _subLog->ReleaseLock(); }

  [[gnu::format(printf, 3, 4)]] bool WriteLine(uint32_t flags, const char* format, ...);

  void SetSubLog(UTLog* parent) { _subLog = parent; }
  UTLog* GetSubLog() const { return _subLog; }
  static uint32_t getCurrentTime();

 protected:
  UTLog* _subLog;
};

// A write that the filter drops counts as written.
class UTLogContext : public UTLog {
 public:
  // An empty word adds nothing to a line.
  UTLogContext(UTLog* parent, std::string_view word, uint32_t filter)
      : UTLog(parent), _str(word), _filter(filter) {}

  bool WriteLineVA(uint32_t flags, const char* format, va_list args,
                   const utlog_context_info* contexts, uint32_t timestamp) override;
  bool WriteHex(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                uint32_t timestamp) override;
  bool WriteASCII(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                  uint32_t timestamp) override;

  // Whether a write of these categories would go anywhere.
  bool Passes(uint32_t flags) const { return _subLog != nullptr && (_filter & flags) != 0; }

  uint32_t GetFilter() const { return _filter; }
  void SetFilter(uint32_t filter) { _filter = filter; }
  const std::string& GetContextString() const { return _str; }
  void SetContextString(std::string_view word) { _str = word; }

  static uint32_t GetDefaultFilterFromLevel(uint32_t level);
  static uint32_t GetDefaultLevelFromFilter(uint32_t filter);

 private:
  template <typename Write>
  bool Forward(uint32_t flags, const utlog_context_info* contexts, Write write) const;

  std::string _str;
  uint32_t _filter;
};

}  // namespace admintool
