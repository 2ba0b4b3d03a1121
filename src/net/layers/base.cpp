#include "net/layers/base.h"

#include <algorithm>
#include <string>

#include "net/layers/buffers.h"

namespace admintool {
namespace {

constexpr std::string_view kSecretOptions[] = {"http_password", "http_proxy_password",
                                               "_auth_content"};

// Keeps a line and its dump together.
class LogLock {
 public:
  explicit LogLock(UTLog& log) : log_(log) { log_.AcquireLock(); }
  ~LogLock() { log_.ReleaseLock(); }

 private:
  UTLog& log_;
};

}  // namespace

bool ClientSyncStreamBase::Destroy() {
  const bool destroyed = _sub_stream == nullptr || _sub_stream->Destroy();
  const CSSCallbacks& callbacks = _callbacks;
  void* const block = this;
  this->~ClientSyncStreamBase();
  callbacks.Free(block);
  return destroyed;
}

bool ClientSyncStreamBase::OpenConnection() {
  if (_error.IsSet()) return false;
  WriteLine(trace::kDetail, "OpenConnection");
  return _sub_stream->OpenConnection();
}

size_t ClientSyncStreamBase::Write(ByteView bytes) {
  WriteLine(trace::kDetail, "Write: writing %zu %s", bytes.size(), ByteUnit(bytes.size()));
  const size_t total = MoveAll(bytes, [this](ByteView rest) { return WriteImmediate(rest); });
  if (total != kStreamFailure)
    WriteLine(trace::kDetail, "Write: wrote %zu %s", total, ByteUnit(total));
  return total;
}

size_t ClientSyncStreamBase::Read(MutableByteView buffer) {
  const size_t wanted = buffer.size();
  WriteLine(trace::kDetail, "Read: request for %zu %s", wanted, ByteUnit(wanted));
  const size_t total =
      MoveAll(buffer, [this](MutableByteView rest) { return ReadImmediate(rest); });
  if (total != kStreamFailure) {
    WriteLine(trace::kDetail, "Read: read %zu (of %zu) %s", total, wanted, ByteUnit(total));
  }
  return total;
}

bool ClientSyncStreamBase::SetOption(css_internal_stream_id id, CSSOption option, void* value,
                                     size_t size) {
  return _sub_stream != nullptr && _sub_stream->SetOption(id, option, value, size);
}

uint64_t ClientSyncStreamBase::GetProperty(css_internal_stream_id id, CSSProperty property) {
  return _sub_stream != nullptr ? _sub_stream->GetProperty(id, property) : 0;
}

bool ClientSyncStreamBase::getValue(OptionList& options, std::string_view& value,
                                    const char* name) {
  if (!Settle(options.GetValue(value, name), options, name, 0)) return false;
  const bool secret = std::ranges::count(kSecretOptions, name) != 0;
  WriteLine(trace::kDetail, "getOptions: %s = %s", name, secret ? "********" : value.data());
  return true;
}

bool ClientSyncStreamBase::getValue(OptionList& options, uint32_t& value, const char* name,
                                    bool byte_size) {
  const OptionResult result = options.GetValue(value, name, byte_size, OptionList::kMarkAll);
  if (!Settle(result, options, name, stream_error::kBadNumber)) return false;
  WriteLine(trace::kDetail, "getOptions: %s = %u", name, value);
  return true;
}

bool ClientSyncStreamBase::getValue(OptionList& options, bool& value, const char* name) {
  if (!Settle(options.GetValue(value, name), options, name, stream_error::kBadBoolean))
    return false;
  WriteLine(trace::kDetail, "getOptions: %s = %s", name, value ? "<true>" : "<false>");
  return true;
}

bool ClientSyncStreamBase::getValue(OptionList& options, uint32_t& low, uint32_t& high,
                                    const char* name) {
  const OptionResult result = options.GetValue(low, high, name);
  if (!Settle(result, options, name, stream_error::kBadRange)) return false;
  WriteLine(trace::kDetail, "getOptions: %s = %u - %u", name, low, high);
  return true;
}

bool ClientSyncStreamBase::GetBufferSize(OptionList& options, uint32_t& size, const char* name) {
  if (!getValue(options, size, name, /*byte_size=*/true)) return false;
  return size != 0 || Settle(OptionResult::kBadValue, options, name, stream_error::kBadNumber);
}

bool ClientSyncStreamBase::Settle(OptionResult result, OptionList& options, const char* name,
                                  ss_error_code bad_value) {
  if (result == OptionResult::kNotFound) {
    WriteLine(trace::kNotFound, "getOptions: %s not found", name);
  } else if (result != OptionResult::kOk) {
    std::string_view text = "";
    options.GetValue(text, name);
    WriteLine(trace::kError, "getOptions: conversion error %s = %s", name, text.data());
    _error.Set(bad_value, 0, text);
  }
  return result == OptionResult::kOk;
}

bool ClientSyncStreamBase::getLoggingOption(OptionList& options, const char* log_opt_name,
                                            const char* stream_name) {
  if (_log_ctx.GetSubLog() == nullptr) return false;
  _log_ctx.SetContextString('[' + std::string(stream_name) + ']');
  uint32_t level = 0;
  OptionResult result = options.GetValue(level, log_opt_name, false, OptionList::kMarkAll);
  if (result == OptionResult::kNotFound) {
    result = options.GetValue(level, "_log_all", false, OptionList::kMarkAll);
  }
  if (result != OptionResult::kOk) WriteLine(trace::kEvent, "Logging disabled");
  _log_ctx.SetFilter(UTLogContext::GetDefaultFilterFromLevel(level));
  WriteLine(trace::kEvent, "Logging enabled (level %u)", level);
  return true;
}

uint32_t ClientSyncStreamBase::GetLogLevel() const {
  return UTLogContext::GetDefaultLevelFromFilter(_log_ctx.GetFilter());
}

size_t ClientSyncStreamBase::RefuseReentry(const char* where, const char* activity) {
  WriteLine(trace::kError, "%s: internal error - stream reentered while doing network %s", where,
            activity);
  _error.Set(InternalError::kReentered);
  return kStreamFailure;
}

void ClientSyncStreamBase::Emit(uint32_t flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  _log_ctx.WriteLineVA(flags, format, args, nullptr, 0);
  va_end(args);
}

void ClientSyncStreamBase::WriteHex(ByteView bytes) {
  if (_log_ctx.Passes(trace::kDump)) _log_ctx.WriteHex(trace::kDump, bytes, nullptr, 0);
}

void ClientSyncStreamBase::WriteASCII(std::string_view text) {
  if (_log_ctx.Passes(trace::kDump)) _log_ctx.WriteASCII(trace::kDump, AsBytes(text), nullptr, 0);
}

void ClientSyncStreamBase::WriteRequestingBytes(const char* where, size_t length) {
  WriteLine(trace::kDetail, "%s: request for %zu (0x%zx) %s", where, length, length,
            ByteUnit(length));
}

void ClientSyncStreamBase::WriteWritingBytes(const char* where, ByteView bytes) {
  if (!_log_ctx.Passes(trace::kDetail)) return;
  const LogLock lock(_log_ctx);
  const size_t length = bytes.size();
  Emit(trace::kDetail, "%s: writing %zu (0x%zx) %s", where, length, length, ByteUnit(length));
  WriteHex(bytes);
}

void ClientSyncStreamBase::WriteWroteBytes(const char* where, size_t length) {
  if (MovedNothing(length)) {
    WriteLine(trace::kDetail, "%s: error - write returned %zd", where, length);
  } else {
    WriteLine(trace::kDetail, "%s: wrote %zu (0x%zx) %s", where, length, length, ByteUnit(length));
  }
}

void ClientSyncStreamBase::WriteReadBytes(const char* where, const uint8_t* bytes, size_t length,
                                          size_t requested) {
  if (!_log_ctx.Passes(trace::kDetail)) return;
  const LogLock lock(_log_ctx);
  if (MovedNothing(length))
    return Emit(trace::kDetail, "%s: error - read returned %zd", where, length);
  Emit(trace::kDetail,
       requested != 0 ? "%s: read %zu (0x%zx) %s (of %zu)" : "%s: read %zu (0x%zx) %s", where,
       length, length, ByteUnit(length), requested);
  WriteHex({bytes, length});
}

}  // namespace admintool
