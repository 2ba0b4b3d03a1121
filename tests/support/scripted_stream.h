// A bottom layer that plays back bytes in place of a network.
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "net/factory.h"
#include "net/layers/base.h"

namespace admintool::test {

// A stack of the given protocol over such a layer. Only one may exist at a time.
class ScriptedStack {
 public:
  // Each connection in turn reads one of `connections`, and then finds itself closed.
  ScriptedStack(const char* protocol, std::string_view option_text,
                std::deque<std::string> connections)
      : connections_(std::move(connections)) {
    current_ = this;
    factory_.RegisterBuiltInLayers();
    factory_.SetInternalStreamCreateFunc(CSS_TCPIP_INTERNAL_STREAM_ID, CreateLayer<Layer>);
    options_.Parse(option_text);
    instance_ = factory_.CreateStream(protocol, error, options_, callbacks_, nullptr);
    if (instance_) stream().OpenConnection();
  }

  ClientSyncStream& stream() { return instance_->GetStream(); }

  // Up to `count` bytes; what came before a failure.
  std::string Read(size_t count) {
    std::string text;
    for (uint8_t byte = 0; instance_ && text.size() < count && stream().Read({&byte, 1}) == 1;) {
      text += static_cast<char>(byte);
    }
    return text;
  }

  bool Send(std::string_view text) {
    return instance_ && stream().Write(AsBytes(text)) == text.size() && stream().Flush(true);
  }

  CSSError error;
  std::string written;
  size_t write_limit = std::string::npos;  // a write that would pass it fails

 private:
  class Layer : public ClientSyncStreamBase {
   public:
    using ClientSyncStreamBase::ClientSyncStreamBase;

    bool Init(OptionList&) override { return true; }
    bool Fini() override { return true; }
    bool CloseConnection() override { return true; }
    bool Flush(bool) override { return true; }

    bool OpenConnection() override {
      if (current_->connections_.empty()) return Fail(stream_error::kConnect);
      input_ = std::move(current_->connections_.front());
      position_ = 0;
      current_->connections_.pop_front();
      return true;
    }

    size_t WriteImmediate(ByteView bytes) override {
      if (current_->written.size() + bytes.size() > current_->write_limit) {
        Fail(stream_error::kWrite);
        return kStreamFailure;
      }
      current_->written += AsText(bytes);
      return bytes.size();
    }

    // A few bytes at a time, so that everything is split somewhere.
    size_t ReadImmediate(MutableByteView buffer) override {
      const size_t most = std::min<size_t>(buffer.size(), 7);
      const size_t count = input_.copy(reinterpret_cast<char*>(buffer.data()), most, position_);
      position_ += count;
      if (count == 0) Fail(stream_error::kRead);
      return count;
    }

   private:
    std::string input_;
    size_t position_ = 0;
  };

  static inline ScriptedStack* current_ = nullptr;

  std::deque<std::string> connections_;
  CSSCallbacks callbacks_;
  OptionList options_;
  CSSFactory factory_;
  std::unique_ptr<ClientUserStreamInstance> instance_;
};

}  // namespace admintool::test
