#include "net/factory.h"

#include <cstdlib>
#include <new>
#include <string>

namespace admintool {

CSSFactory::CSSFactory() { std::srand(UTLog::getCurrentTime()); }

void CSSFactory::RegisterBuiltInLayers() {
  SetInternalStreamCreateFunc(CSS_TCPIP_INTERNAL_STREAM_ID, CreateTcpipStream);
  SetInternalStreamCreateFunc(CSS_HTTP_INTERNAL_STREAM_ID, CreateHttpStream);
  SetInternalStreamCreateFunc(CSS_BUFFER_INTERNAL_STREAM_ID, CreateBufferStream);
  SetInternalStreamCreateFunc(CSS_ZLIB_INTERNAL_STREAM_ID, CreateZlibCompressionStream);
  SetInternalStreamCreateFunc(CSS_QDCI_INTERNAL_STREAM_ID, CreateQdciStream);
}

std::unique_ptr<ClientUserStreamInstance> CSSFactory::CreateStream(std::string_view name,
                                                                   CSSError& error,
                                                                   OptionList& options,
                                                                   const CSSCallbacks& callbacks,
                                                                   UTLog* log) try {
  const std::optional<StackPlan> plan = createProtocolStack(name, options, error);
  if (!plan) return nullptr;
  auto instance = std::make_unique<ClientUserStreamInstance>(*this);
  const bool ready = instance->OpenTrace(options, log, _next_session_id, error) &&
                     instance->loadStreams(*plan, error) &&
                     instance->CreateLayers(error, callbacks) && instance->InitLayers(options);
  return ready ? std::move(instance) : nullptr;
} catch (const std::bad_alloc&) {
  error.Set(stream_error::kNoMemory);
  return nullptr;
}

// The layers go first, since they run plug-in code and write to the logs.
ClientUserStreamInstance::~ClientUserStreamInstance() {
  if (initialized_) _stream->Fini();
  if (_stream != nullptr) _stream->Destroy();
  for (const LoadedLayer& layer : _protocol_stack) {
    plug_ins_.unloadInternalStreamCreateFunc(layer.id, _factoryLog);
  }
  if (provider_ != nullptr) plug_ins_.unloadQdciIfaceFuncs(_qdci_impl, _factoryLog);
}

bool ClientUserStreamInstance::OpenTrace(OptionList& options, UTLog* log,
                                         std::atomic<uint32_t>& next_session_id, CSSError& error) {
  std::string_view path;
  if (log == nullptr && options.GetValue(path, "_logfile") == OptionResult::kOk) {
    if (!_logFile.emplace().Open(path.data(), /*append=*/true)) {
      error.Set(stream_error::kOpenTrace, 0, path);
      return false;
    }
    log = &*_logFile;
  }
  if (log == nullptr) return true;
  _sessionLog.emplace(log, '<' + std::to_string(next_session_id++) + '>', trace::kEverything);
  _factoryLog.SetSubLog(&*_sessionLog);
  _factoryLog.WriteLine(trace::kDetail, "logging enabled");
  return true;
}

bool ClientUserStreamInstance::loadStreams(const StackPlan& plan, CSSError& error) {
  _protocol_stack.reserve(plan.layers.size());
  for (const css_internal_stream_id id : plan.layers) {
    const CreateStreamFunc create = plug_ins_.loadInternalStreamCreateFunc(id, error, _factoryLog);
    if (create == nullptr) {
      _factoryLog.WriteLine(trace::kError, "loadStreams failed");
      return false;
    }
    _protocol_stack.push_back({id, create});
  }
  _qdci_impl = plan.qdci_impl;
  if (_qdci_impl == CSS_QDCI_INVALID_IMPL) return true;
  provider_ = plug_ins_.loadQdciIfaceFuncs(_qdci_impl, error, _factoryLog);
  return provider_ != nullptr;
}

bool ClientUserStreamInstance::CreateLayers(CSSError& error, const CSSCallbacks& callbacks) {
  for (const auto& [id, create] : _protocol_stack) {
    const char* const name = InternalStreamIdToName(id);
    _factoryLog.WriteLine(trace::kEvent, "creating %s stream instance", name);
    ClientSyncStream* layer = create(_stream, &error, &callbacks, _factoryLog.GetSubLog());
    if (layer == nullptr) {
      _factoryLog.WriteLine(trace::kError, "failed to create %s stream", name);
      error.Set(stream_error::kNoMemory);
      return false;
    }
    _stream = layer;
    _factoryLog.WriteLine(trace::kEvent, "created %s stream instance", name);
  }
  return true;
}

bool ClientUserStreamInstance::InitLayers(OptionList& options) {
  if (provider_ != nullptr) {
    const auto hand_down = [&](CSSOption option, void* value) {
      _stream->SetOption(CSS_QDCI_INTERNAL_STREAM_ID, option, value, 0);
    };
    hand_down(CSSSetQdciEnvOpt, provider_->env);
    hand_down(CSSSetQdciStreamImplOpt, &provider_->stream_iface);
    hand_down(CSSSetQdciStreamConnImplOpt, &provider_->conn_iface);
    hand_down(CSSSetQdciErrorImplOpt, &provider_->error_iface);
  }
  _factoryLog.WriteLine(trace::kEvent, "Initializing streams");
  initialized_ = true;  // also when Init fails or throws: Fini releases whatever it had set up
  if (!_stream->Init(options)) return false;
  _factoryLog.WriteLine(trace::kEvent, "Initialized streams");
  return true;
}

}  // namespace admintool
