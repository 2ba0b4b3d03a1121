/*
 * Finds the create function of a stream layer, or the function tables and environment of a crypto
 * provider, by its id. What was registered beforehand is used as it is; otherwise the library that
 * a constant table names for the id is loaded and its entries are looked up. The first load of a
 * library sets a count for that id, later ones raise it, and the unload that brings it to zero
 * clears the slot, so each successful load needs one unload. Loads and unloads hold the same
 * mutex.
 */
#include "net/plug_ins.h"

#include <mutex>
#include <string>

#include "base/text/ascii.h"
#include "crypto/environment.h"
#include "locale/install/search.h"
#include "net/layers/provider_error.h"

namespace admintool {
namespace {

struct LayerKind {
  const char* name;
  const char* library = nullptr;  // null for a kind that can only be registered
  const char* entry = nullptr;
};

// Indexed by css_internal_stream_id, so the order must follow that enumeration: "zlib" has to be
// the entry at its own id, here 6. The first entry serves as the name of an invalid id.
constexpr LayerKind kLayerKinds[CSS_LAST_INTERNAL_STREAM_ID] = {
    {"<null>"},
    {"tcpip"},
    {"http"},
    {"sim_fail"},
    {"stats"},
    {"buffer"},
    {"zlib", "libstrmzlib.so", "CreateZlibCompressionStream"},
    {"qdci"},
    {"rsa_e2ee", "libstrmrsa.so", "CreateRsaE2eeStream"},
    {"ecc_e2ee", "libstrmecc.so", "CreateEccE2eeStream"},
    {"rsa_fips_e2ee", "libstrmrsafips.so", "CreateRsaFipsE2eeStream"},
    {"iphone"},
};

struct ProviderKind {
  const char* name;
  const char* library;
  const char* entry_prefix;  // of "EnvIface", "StreamIface", "StreamConnIface" and "ErrorIface"
};

// Indexed by css_qdci_impl_id. Some libraries also appear in the table above, such as
// libstrmecc.so; the layer and the provider then keep separate handles and counts, and are
// unloaded independently.
constexpr ProviderKind kProviderKinds[CSS_QDCI_IMPL_COUNT] = {
    {"<null>", "<null>", ""},
    {"qdcistub", "libcryptstub.so", "QDCIGet"},
    {"ecc_tls", "libstrmecc.so", "GetEccQdci"},
    {"rsa_tls", "libstrmrsa.so", "GetRsaQdci"},
    {"rsa_tls_fips", "libstrmrsafips.so", "GetRsaFipsQdci"},
    {"rsa_tls_fips_capi", "libstrmrsafipscapi.so", "GetRsaFipsCapiQdci"},
};

bool IsValid(css_internal_stream_id id) {
  return id != CSS_INVALID_INTERNAL_STREAM_ID && id < CSS_LAST_INTERNAL_STREAM_ID;
}
bool IsValid(css_qdci_impl_id id) {
  return id != CSS_QDCI_INVALID_IMPL && id < CSS_QDCI_IMPL_COUNT;
}

// From the installation, or else wherever the system's loader looks.
UniqueLibrary Load(const char* name) {
  const a_dll_handle handle = UTLoadQualifiedLibrary(name);
  return UniqueLibrary(handle != nullptr ? handle : UTLoadLibrary(name));
}

// Runs before any table is filled, since the tables' layout depends on the interface version.
// Major and minor must both be equal, so a library with a newer minor is refused as well.
bool CheckVersion(a_dll_handle dll, const char* library, CSSError& error, UTLog& log) {
  a_qdci_version (*get_version)() = nullptr;
  if (!UTGetProcAddress(dll, "QDCIGetVersion", get_version)) {
    log.WriteLine(trace::kError, "loadQdciIface: failed to load QDCIGetVersion from %s", library);
    error.Set(stream_error::kMissingEntry, 0, "QDCIGetVersion");
    return false;
  }
  const a_qdci_version found = get_version();
  if (found.api_major != kQdciVersion.api_major || found.api_minor != kQdciVersion.api_minor) {
    log.WriteLine(trace::kError, "loadQdciIface: error - QDCI version mismatch");
    error.Set(stream_error::kProviderVersion, 0, kQdciVersion.api_major, kQdciVersion.api_minor,
              found.api_major, found.api_minor);
    return false;
  }
  if (found.impl_id == kQdciVersion.impl_id) return true;
  log.WriteLine(trace::kError, "loadQdciIface: error - QDCI implementation mismatch");
  error.Set(stream_error::kProviderImplementation);
  return false;
}

bool FillTables(a_dll_handle dll, const ProviderKind& kind, QdciImpl& impl, CSSError& error,
                UTLog& log) {
  // The suffix completes the name of the entry: "GetRsaQdci" and "EnvIface" give
  // "GetRsaQdciEnvIface". An entry that is absent and one that returns something other than
  // QDCI_OK are reported alike.
  const auto fill = [&]<typename Table>(const char* suffix, Table& table) {
    const std::string name = kind.entry_prefix + std::string(suffix);
    TableEntry<Table> entry = nullptr;
    if (UTGetProcAddress(dll, name, entry) && entry(&table) == QDCI_OK) return true;
    log.WriteLine(trace::kError, "loadQdciIface: error - failed to load %s from %s", name.c_str(),
                  kind.library);
    error.Set(stream_error::kMissingEntry, 0, name);
    return false;
  };
  // Stops at the first failure and leaves the earlier tables filled; the caller has to release the
  // provider then.
  return fill("EnvIface", impl.env_iface) && fill("StreamIface", impl.stream_iface) &&
         fill("StreamConnIface", impl.conn_iface) && fill("ErrorIface", impl.error_iface);
}

}  // namespace

css_internal_stream_id InternalStreamNameToId(std::string_view name) {
  // Starts at 1 so that "<null>" is not accepted as a name. Case is ignored: "ZLIB" finds the same
  // id as "zlib".
  for (uint32_t id = 1; id < std::size(kLayerKinds); ++id) {
    if (EqualsIgnoreCase(name, kLayerKinds[id].name)) return css_internal_stream_id{id};
  }
  return CSS_INVALID_INTERNAL_STREAM_ID;
}

// Takes any id, even one out of range, so callers may use it for a log line before they check the
// id.
const char* InternalStreamIdToName(css_internal_stream_id id) {
  return kLayerKinds[IsValid(id) ? id : CSS_INVALID_INTERNAL_STREAM_ID].name;
}

StreamPlugIns::~StreamPlugIns() {
  // Whatever the count still is. This is also where the environment of a registered provider ends,
  // as unloading leaves it alone.
  for (Provider& provider : providers_) provider.Release();
}

// The tables go with the library, or the next load would take them for registered ones.
void StreamPlugIns::Provider::Release() {
  // The environment goes first, while the library that holds destroy_func is still loaded.
  if (impl.env != nullptr) impl.env_iface.destroy_func(impl.env);
  *this = {};
}

bool StreamPlugIns::SetInternalStreamCreateFunc(css_internal_stream_id id, CreateStreamFunc func) {
  // A create function without a library is what marks a layer as registered. With no library
  // loaded, a null `func` undoes that, and the next load turns to the library.
  if (IsValid(id)) layers_[id].create = func;
  return IsValid(id);
}

// Calls the four functions at once to fill the tables in place. The environment is not created
// until the provider is first loaded.
bool StreamPlugIns::SetQdciIfaceFuncs(css_qdci_impl_id id, TableEntry<qdci_env_iface> env_func,
                                      TableEntry<qdci_stream_iface> stream_func,
                                      TableEntry<qdci_stream_conn_iface> stream_conn_func,
                                      TableEntry<qdci_error_iface> error_func) {
  if (!IsValid(id)) return false;
  QdciImpl& impl = providers_[id].impl;
  env_func(&impl.env_iface);
  stream_func(&impl.stream_iface);
  stream_conn_func(&impl.conn_iface);
  error_func(&impl.error_iface);
  return true;
}

// Tries a real load and takes it back, so a count of 2 goes to 3 and returns to 2.
bool StreamPlugIns::IsStreamAvailable(css_internal_stream_id id, CSSError& error) {
  UTLog nowhere;
  return loadInternalStreamCreateFunc(id, error, nowhere) != nullptr &&
         unloadInternalStreamCreateFunc(id, nowhere);
}

// For a provider from a library not yet loaded, this creates an environment and destroys it again;
// that of a registered one stays for later loads.
bool StreamPlugIns::IsQdciImplAvailable(css_qdci_impl_id id, CSSError& error) {
  UTLog nowhere;
  return loadQdciIfaceFuncs(id, error, nowhere) != nullptr && unloadQdciIfaceFuncs(id, nowhere);
}

CreateStreamFunc StreamPlugIns::loadInternalStreamCreateFunc(css_internal_stream_id id,
                                                             CSSError& error, UTLog& log) {
  if (!IsValid(id)) return nullptr;
  const std::lock_guard lock(_mutex);
  const auto& [name, library, entry] = kLayerKinds[id];
  Layer& layer = layers_[id];
  if (layer.create != nullptr && !layer.dll) {
    log.WriteLine(trace::kDetail, "loadStream: %s statically loaded", name);
    return layer.create;
  }
  if (library == nullptr) {
    log.WriteLine(trace::kError, "loadStream: error - %s must be loaded statically", name);
    error.Set(stream_error::kNotRegistered, 0, name);
    return nullptr;
  }

  log.WriteLine(trace::kDetail, "loadStream: loading %s", library);
  if (layer.dll) {
    // The count is raised inside the trace call, so removing that line would lose a reference.
    log.WriteLine(trace::kDetail, "loadStream: %s already loaded (ref_count=%u)", library,
                  ++layer.ref_count);
  } else if (layer.dll = Load(library); !layer.dll) {
    log.WriteLine(trace::kError, "loadStream: error - failed to load %s", library);
    error.Set(stream_error::kLoadLibrary, 0, library);
  } else if (!UTGetProcAddress(layer.dll.get(), entry, layer.create)) {
    log.WriteLine(trace::kError, "loadStream: error - failed to load %s from %s", entry, library);
    error.Set(stream_error::kMissingEntry, 0, entry);
    // Drops the library too. Were it kept, the next load would count it as loaded and return a
    // null function.
    layer = {};
  } else {
    layer.ref_count = 1;
    log.WriteLine(trace::kDetail, "loadStream: %s loaded (ref_count=1)", library);
  }
  // Null after either failure above, since `create` was null before the library was loaded.
  return layer.create;
}

bool StreamPlugIns::unloadInternalStreamCreateFunc(css_internal_stream_id id, UTLog& log) {
  const std::lock_guard lock(_mutex);
  const char* const name = InternalStreamIdToName(id);
  if (!IsValid(id) || layers_[id].create == nullptr) {
    log.WriteLine(trace::kError, "unloadStream: error - %s not loaded", name);
    return false;
  }
  Layer& layer = layers_[id];
  if (!layer.dll) {
    log.WriteLine(trace::kDetail, "unloadStream: %s statically loaded", name);
    return true;
  }
  const char* const library = kLayerKinds[id].library;
  log.WriteLine(trace::kDetail, "unloadStream: %s ref_count=%u", library, --layer.ref_count);
  if (layer.ref_count == 0) {
    // The create function is forgotten together with its library, so no one may still use it or a
    // stream made by it.
    layer = {};
    log.WriteLine(trace::kDetail, "unloadStream: unloaded %s", library);
  }
  return true;
}

QdciImpl* StreamPlugIns::loadQdciIfaceFuncs(css_qdci_impl_id id, CSSError& error, UTLog& log) {
  if (!IsValid(id)) return nullptr;
  const std::lock_guard lock(_mutex);
  const ProviderKind& kind = kProviderKinds[id];
  Provider& provider = providers_[id];
  if (provider.registered()) {
    log.WriteLine(trace::kDetail, "loadQdciIface: %s statically loaded", kind.name);
    // Registered providers are not counted; their environment is made on the first load and reused
    // after that.
    return createQdciEnv(provider.impl, error, log) ? &provider.impl : nullptr;
  }

  log.WriteLine(trace::kDetail, "loadQdciIface: loading %s", kind.library);
  if (provider.dll) {
    log.WriteLine(trace::kDetail, "loadQdciIface: %s already loaded (ref_count=%u)", kind.library,
                  ++provider.ref_count);
    // The environment exists already, because a provider stays loaded only if creating it
    // succeeded.
    return &provider.impl;
  }
  provider.dll = Load(kind.library);
  if (!provider.dll) {
    log.WriteLine(trace::kError, "loadQdciIface: failed to load %s", kind.library);
    error.Set(stream_error::kLoadLibrary, 0, kind.library);
  } else if (CheckVersion(provider.dll.get(), kind.library, error, log) &&
             FillTables(provider.dll.get(), kind, provider.impl, error, log)) {
    provider.ref_count = 1;
    log.WriteLine(trace::kDetail, "loadQdciIface: %s loaded (ref_count=1)", kind.library);
    if (createQdciEnv(provider.impl, error, log)) return &provider.impl;
  }
  // Reached from every failure above, whether of the library, its version, its tables or its
  // environment, so the next load starts from an empty slot.
  provider.Release();
  return nullptr;
}

// Called with the mutex held. An environment that exists is kept, so repeated calls create one at
// most.
bool StreamPlugIns::createQdciEnv(QdciImpl& impl, CSSError& error, UTLog& log) {
  a_qdci_error cause;
  if (impl.env == nullptr && impl.env_iface.create_func != nullptr) {
    impl.env = impl.env_iface.create_func(&qdci_callbacks, nullptr, _global_qdci_opts.first(),
                                          "Unspecified", &cause);
  }
  if (impl.env != nullptr) return true;
  log.WriteLine(trace::kError, "createQdciEnv: error - failed to create QDCI Environment object");
  // Providers number a lack of memory differently.
  return setQdciError(error, cause.code != QdciErrNoMemory ? &cause : nullptr,
                      stream_error::kNoMemory);
}

bool StreamPlugIns::unloadQdciIfaceFuncs(css_qdci_impl_id id, UTLog& log) {
  const std::lock_guard lock(_mutex);
  // Keeps the lookups below within their arrays. Neither loading nor registering accepts the
  // invalid id, so its slot stays empty and the call ends as "not loaded".
  if (!IsValid(id)) id = CSS_QDCI_INVALID_IMPL;
  const ProviderKind& kind = kProviderKinds[id];
  Provider& provider = providers_[id];
  if (provider.registered()) {
    log.WriteLine(trace::kDetail, "unloadQdciIface: %s statically loaded", kind.name);
    return true;
  }
  if (!provider.dll) {
    log.WriteLine(trace::kError, "unloadQdciIface: error - %s not loaded", kind.name);
    return false;
  }
  log.WriteLine(trace::kDetail, "unloadQdciIface: %s ref_count=%u", kind.library,
                --provider.ref_count);
  if (provider.ref_count == 0) {
    provider.Release();
    log.WriteLine(trace::kDetail, "unloadQdciIface: unloaded %s", kind.library);
  }
  return true;
}

}  // namespace admintool
