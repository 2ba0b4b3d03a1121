// Turns a protocol name and an option list into a ready stack of stream layers.
//
//   CSSFactory factory;
//   factory.RegisterBuiltInLayers();
//   auto instance = factory.CreateStream("https", error, options, callbacks, nullptr);
//   if (!instance || !instance->GetStream().OpenConnection()) Report(error.CreateErrorString());
//
// docs/streams.md lists the options.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "net/plug_ins.h"
#include "net/stack_plan.h"
#include "net/trace/log_file.h"

namespace admintool {

// A stack, with its trace and its hold on plug-ins. Destroying it takes the stack apart.
class ClientUserStreamInstance {
 public:
  explicit ClientUserStreamInstance(StreamPlugIns& plug_ins) : plug_ins_(plug_ins) {}
  ~ClientUserStreamInstance();

  ClientSyncStream& GetStream() const { return *_stream; }
  // The file that "_logfile" opened, if any.
  UTLogFile* GetLogFile() { return _logFile ? &*_logFile : nullptr; }

 private:
  friend class CSSFactory;

  bool OpenTrace(OptionList& options, UTLog* log, std::atomic<uint32_t>& next_session_id,
                 CSSError& error);
  bool loadStreams(const StackPlan& plan, CSSError& error);
  bool CreateLayers(CSSError& error, const CSSCallbacks& callbacks);
  bool InitLayers(OptionList& options);

  struct LoadedLayer {
    css_internal_stream_id id;
    CreateStreamFunc create;
  };

  StreamPlugIns& plug_ins_;
  std::optional<UTLogFile> _logFile;
  std::optional<UTLogContext> _sessionLog;
  UTLogContext _factoryLog{nullptr, "[factory]", trace::kEverything};
  std::vector<LoadedLayer> _protocol_stack;
  css_qdci_impl_id _qdci_impl = CSS_QDCI_INVALID_IMPL;
  QdciImpl* provider_ = nullptr;
  ClientSyncStream* _stream = nullptr;  // the top layer
  bool initialized_ = false;
};

class CSSFactory : public StreamPlugIns {
 public:
  // Seeds rand(), from which client ports are drawn.
  CSSFactory();

  // TCP/IP, HTTP, buffering, compression and TLS.
  void RegisterBuiltInLayers();

  // Null, with the cause in `error`, when it fails. Defaults are appended to `options`. The factory
  // and all the arguments must outlive the instance; `log` may be null.
  std::unique_ptr<ClientUserStreamInstance> CreateStream(std::string_view name, CSSError& error,
                                                         OptionList& options,
                                                         const CSSCallbacks& callbacks, UTLog* log);
  static void DestroyStream(std::unique_ptr<ClientUserStreamInstance>& instance) {
    instance.reset();
  }

 private:
  std::atomic<uint32_t> _next_session_id = 0;
};

}  // namespace admintool
