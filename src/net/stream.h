// One layer of a stream stack, which the factory (factory.h) builds.
//
// The layers of a stack share one CSSError, and refuse work while it is set. They take no locks:
// the owner calls one thread at a time, except that a second thread may write, flush or keep the
// connection alive while the first sits in the blocking callback during a read.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "config/options/option_list.h"
#include "net/callbacks.h"
#include "net/error.h"
#include "net/trace/log.h"

namespace admintool {

enum css_internal_stream_id : uint32_t {
  CSS_INVALID_INTERNAL_STREAM_ID = 0,
  CSS_TCPIP_INTERNAL_STREAM_ID = 1,
  CSS_HTTP_INTERNAL_STREAM_ID = 2,
  CSS_SIM_FAIL_INTERNAL_STREAM_ID = 3,  // a name only, like 4 and 11
  CSS_STATS_INTERNAL_STREAM_ID = 4,
  CSS_BUFFER_INTERNAL_STREAM_ID = 5,
  CSS_ZLIB_INTERNAL_STREAM_ID = 6,
  CSS_QDCI_INTERNAL_STREAM_ID = 7,
  CSS_RSA_E2EE_INTERNAL_STREAM_ID = 8,
  CSS_ECC_E2EE_INTERNAL_STREAM_ID = 9,
  CSS_RSA_FIPS_E2EE_INTERNAL_STREAM_ID = 10,
  CSS_IPHONE_INTERNAL_STREAM_ID = 11,
  CSS_LAST_INTERNAL_STREAM_ID = 12,
};

enum CSSOption {
  CSSTrustedCertsOpt = 0,
  CSSIdentityOpt = 1,
  CSSIdentityPasswordOpt = 2,
  CSSEnableEncryptionOpt = 3,  // on unless the value is null
  CSSEnableSecureSync = 4,
  CSSSetQdciEnvOpt = 5,
  CSSSetQdciStreamImplOpt = 6,
  CSSSetQdciStreamConnImplOpt = 7,
  CSSSetQdciErrorImplOpt = 8,
  CSSTimeoutOpt = 9,  // the value itself is the number of seconds
  CSSLivenessIntervalOpt = 10,
  CSSLastOpt = 11,
};

enum CSSProperty {
  CSSDoesLivenessProp = 0,  // the stack keeps its connection alive through DoLiveness
  CSSLastWriteProp = 1,     // when the socket last took bytes, in seconds since the epoch
  CSSLastProp = 2,
};

// The count of a read or write that failed.
inline constexpr size_t kStreamFailure = ~size_t{0};

// Whether a count means that nothing was moved.
constexpr bool MovedNothing(size_t count) { return count == 0 || count == kStreamFailure; }

class ClientSyncStream {
 public:
  // Destroys the layers below, and then this one.
  virtual bool Destroy() = 0;

  // From the top down. The options must last until Fini.
  virtual bool Init(OptionList& options) = 0;
  virtual bool Fini() = 0;

  virtual bool OpenConnection() = 0;
  // Does not flush.
  virtual bool CloseConnection() = 0;

  // Write and Read go on until all is moved; a shorter count means the end of the data or an error.
  // The immediate forms move what they can at once, and give 0 for a closed connection.
  virtual size_t Write(ByteView bytes) = 0;
  virtual size_t WriteImmediate(ByteView bytes) = 0;
  virtual size_t Read(MutableByteView buffer) = 0;
  virtual size_t ReadImmediate(MutableByteView buffer) = 0;

  // `changing_direction`: the caller is about to read.
  virtual bool Flush(bool changing_direction) = 0;

  // These three go down to the first layer that knows them; false or 0 when none does.
  virtual bool SetOption(css_internal_stream_id id, CSSOption option, void* value, size_t size) = 0;
  virtual uint64_t GetProperty(css_internal_stream_id id, CSSProperty property) = 0;
  virtual bool DoLiveness() = 0;

 protected:
  ~ClientSyncStream() = default;
};

// Makes a layer, which takes over the one below. Null when there is no memory.
using CreateStreamFunc = ClientSyncStream* (*)(ClientSyncStream* below, CSSError* error,
                                               const CSSCallbacks* callbacks, UTLog* log);

// The layers that the library itself holds.
ClientSyncStream* CreateTcpipStream(ClientSyncStream*, CSSError*, const CSSCallbacks*, UTLog*);
ClientSyncStream* CreateHttpStream(ClientSyncStream*, CSSError*, const CSSCallbacks*, UTLog*);
ClientSyncStream* CreateBufferStream(ClientSyncStream*, CSSError*, const CSSCallbacks*, UTLog*);
ClientSyncStream* CreateZlibCompressionStream(ClientSyncStream*, CSSError*, const CSSCallbacks*,
                                              UTLog*);
ClientSyncStream* CreateQdciStream(ClientSyncStream*, CSSError*, const CSSCallbacks*, UTLog*);

}  // namespace admintool
