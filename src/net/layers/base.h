#pragma once

#include <new>
#include <string_view>
#include <utility>

#include "net/stream.h"
#include "net/text.h"

namespace admintool {

// Raises a flag for the length of a call into the layer below. The flag is atomic where another
// thread may look at it.
template <typename Flag>
class BusyScope {
 public:
  explicit BusyScope(Flag& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Flag& flag_;
};

// What layers share: the loops of Read and Write, option getters, tracing, and passing down
// whatever a layer has nothing to add to.
class ClientSyncStreamBase : public ClientSyncStream {
 public:
  ClientSyncStreamBase(ClientSyncStream* below, CSSError* error, const CSSCallbacks* callbacks,
                       UTLog* log)
      : _sub_stream(below),
        _error(*error),
        _callbacks(*callbacks),
        _log_ctx(log, {}, trace::kEverything) {}
  virtual ~ClientSyncStreamBase() = default;

  bool Destroy() override;
  bool OpenConnection() override;
  size_t Write(ByteView bytes) override;
  size_t Read(MutableByteView buffer) override;
  bool SetOption(css_internal_stream_id id, CSSOption option, void* value, size_t size) override;
  uint64_t GetProperty(css_internal_stream_id id, CSSProperty property) override;
  bool DoLiveness() override { return _sub_stream != nullptr && _sub_stream->DoLiveness(); }

  // Each leaves its value alone unless the option is there and converts, and says whether it did. A
  // value that does not convert is recorded as the stack's error. A text lasts as long as the list.
  bool getValue(OptionList& options, std::string_view& value, const char* name);
  bool getValue(OptionList& options, uint32_t& value, const char* name, bool byte_size);
  bool getValue(OptionList& options, bool& value, const char* name);
  bool getValue(OptionList& options, uint32_t& low, uint32_t& high, const char* name);
  // The size of a buffer, which may carry K, M or G and may not be 0.
  bool GetBufferSize(OptionList& options, uint32_t& size, const char* name);

  // Formats nothing while the category is off.
  template <typename... Arguments>
  void WriteLine(uint32_t flags, const char* format, Arguments... arguments) {
    if (_log_ctx.Passes(flags)) [[unlikely]]
      Emit(flags, format, arguments...);
  }
  void WriteHex(ByteView bytes);
  void WriteASCII(std::string_view text);

  void WriteRequestingBytes(const char* where, size_t length);
  void WriteWritingBytes(const char* where, ByteView bytes);
  void WriteWroteBytes(const char* where, size_t length);
  void WriteReadBytes(const char* where, const uint8_t* bytes, size_t length, size_t requested);

 protected:
  // Names the layer in the trace, and takes its level from that option or from "_log_all".
  bool getLoggingOption(OptionList& options, const char* log_opt_name, const char* stream_name);
  uint32_t GetLogLevel() const;

  // Records the error and gives false.
  template <typename... Details>
  bool Fail(Details... details) {
    _error.Set(details...);
    return false;
  }
  // For a data call that arrives while the layer is inside one of its own.
  size_t RefuseReentry(const char* where, const char* activity);

  ClientSyncStream* const _sub_stream;
  CSSError& _error;
  const CSSCallbacks& _callbacks;
  UTLogContext _log_ctx;

 private:
  void Emit(uint32_t flags, const char* format, ...);
  bool Settle(OptionResult result, OptionList& options, const char* name, ss_error_code bad_value);
};

// The CreateStreamFunc of a layer.
template <typename Layer>
ClientSyncStream* CreateLayer(ClientSyncStream* below, CSSError* error,
                              const CSSCallbacks* callbacks, UTLog* log) {
  void* block = callbacks->Malloc(sizeof(Layer));
  return block != nullptr ? new (block) Layer(below, error, callbacks, log) : nullptr;
}

}  // namespace admintool
