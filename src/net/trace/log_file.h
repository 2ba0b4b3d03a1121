#pragma once

#include <array>
#include <cstdio>
#include <memory>

#include "net/trace/log.h"

namespace admintool {

// Writes whatever reaches it, a flushed line at a time. After one failed write it stays silent.
class UTLogFile : public UTLog {
 public:
  enum option : uint32_t {
    opt_prefix_with_timestamp = 0,
    opt_console_echo = 1,  // only stored
    opt_count = 2,
  };

  bool WriteLineVA(uint32_t flags, const char* format, va_list args,
                   const utlog_context_info* contexts, uint32_t timestamp) override;
  bool WriteHex(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                uint32_t timestamp) override;
  bool WriteASCII(uint32_t flags, ByteView bytes, const utlog_context_info* contexts,
                  uint32_t timestamp) override;
  bool AcquireLock() override { return true; }
  bool ReleaseLock() override { return true; }

  // A file that is already open stays.
  virtual bool Open(const char* name, bool append);
  // False when closing the file failed.
  virtual bool Close();

  virtual bool SetOption(option which, uint32_t value);
  virtual bool SetBoolOption(option which, bool value) { return SetOption(which, value); }
  virtual uint32_t GetOption(option which) const { return which < opt_count ? _options[which] : 0; }
  virtual bool GetBoolOption(option which) const { return GetOption(which) != 0; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  bool usable() const { return _ok && _file_handle; }
  bool PutLine(std::string line);

  std::unique_ptr<std::FILE, Closer> _file_handle;
  std::array<uint32_t, opt_count> _options = {1, 0};
  bool _ok = true;
};

}  // namespace admintool
