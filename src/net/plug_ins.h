// Where the factory finds layers and TLS providers: registered by its owner, or in a library that
// stays loaded while any stack uses it. Any thread may call these. `log` may have no parent.
#pragma once

#include <array>

#include "base/os/dll.h"
#include "base/thread/mutex.h"
#include "crypto/qdci.h"
#include "net/layers/provider_options.h"
#include "net/stream.h"

namespace admintool {

enum css_qdci_impl_id : uint32_t {
  CSS_QDCI_INVALID_IMPL = 0,
  CSS_QDCI_GENERIC_IMPL = 1,
  CSS_QDCI_ECC_IMPL = 2,
  CSS_QDCI_RSA_IMPL = 3,
  CSS_QDCI_RSA_FIPS_IMPL = 4,
  CSS_QDCI_RSA_FIPS_CAPI_IMPL = 5,
  CSS_QDCI_IMPL_COUNT = 6,
};

// Names are matched without regard to case; what is unknown is 0, or "<null>".
css_internal_stream_id InternalStreamNameToId(std::string_view name);
const char* InternalStreamIdToName(css_internal_stream_id id);

template <typename Table>
using TableEntry = a_qdci_result (*)(Table*);

// What a TLS layer is handed.
struct QdciImpl {
  qdci_env_iface env_iface{};
  qdci_stream_iface stream_iface{};
  qdci_stream_conn_iface conn_iface{};
  qdci_error_iface error_iface{};
  void* env = nullptr;
};

class StreamPlugIns {
 public:
  StreamPlugIns() = default;
  ~StreamPlugIns();

  // Register what needs no library, before any stack is made. False for an id out of range.
  bool SetInternalStreamCreateFunc(css_internal_stream_id id, CreateStreamFunc func);
  bool MarkInternalStreamAsDynamic(css_internal_stream_id /*id*/) { return true; }
  bool SetQdciIfaceFuncs(css_qdci_impl_id id, TableEntry<qdci_env_iface> env_func,
                         TableEntry<qdci_stream_iface> stream_func,
                         TableEntry<qdci_stream_conn_iface> stream_conn_func,
                         TableEntry<qdci_error_iface> error_func);

  // Options for every provider environment; the list must outlive this object. False without
  // memory.
  bool SetGlobalQdciOpts(const OptionList& options) {
    return _global_qdci_opts.QDCIConvertOptList(options);
  }

  // Whether it could be loaded just now.
  bool IsStreamAvailable(css_internal_stream_id id, CSSError& error);
  bool IsQdciImplAvailable(css_qdci_impl_id id, CSSError& error);

  // Each load that does not give null is matched by one unload.
  CreateStreamFunc loadInternalStreamCreateFunc(css_internal_stream_id id, CSSError& error,
                                                UTLog& log);
  bool unloadInternalStreamCreateFunc(css_internal_stream_id id, UTLog& log);
  QdciImpl* loadQdciIfaceFuncs(css_qdci_impl_id id, CSSError& error, UTLog& log);
  bool unloadQdciIfaceFuncs(css_qdci_impl_id id, UTLog& log);

 private:
  struct Layer {
    UniqueLibrary dll;
    uint32_t ref_count = 0;
    CreateStreamFunc create = nullptr;
  };
  struct Provider {
    UniqueLibrary dll;
    uint32_t ref_count = 0;
    QdciImpl impl;

    bool registered() const { return !dll && impl.env_iface.create_func != nullptr; }
    void Release();
  };

  bool createQdciEnv(QdciImpl& impl, CSSError& error, UTLog& log);

  Mutex _mutex;
  std::array<Layer, CSS_LAST_INTERNAL_STREAM_ID> layers_;
  std::array<Provider, CSS_QDCI_IMPL_COUNT> providers_;
  ProviderOptions _global_qdci_opts;
};

}  // namespace admintool
