#pragma once

#include "crypto/provider/services.h"
#include "providers/openssl.h"

namespace providers {

// What the connections of one stream share: the side, our identity, and what a peer must show.
class Stream : public admintool::HandleObject<Stream> {
 public:
  // Null where nothing is demanded. Either `name` or `host` is set for a client.
  struct PeerDemands {
    const char* host = nullptr;
    const char* name = nullptr;
    const char* company = nullptr;
    const char* unit = nullptr;
  };

  Stream(admintool::ProviderEnv& env, const admintool::a_qdci_stream_callbacks* callbacks,
         void* context)
      : HandleObject(env), log_(callbacks ? callbacks->log_cb : nullptr), log_context_(context) {}
  ~Stream() { Fini(); }

  bool Init(admintool::a_qdci_side side, admintool::a_qdci_user_option* options);
  void Fini();

  // Null unless initialized.
  SSL_CTX* context() const { return context_.get(); }
  bool is_server() const { return side_ == admintool::QDCI_SERVER; }
  const PeerDemands& demands() const { return demands_; }

 private:
  bool RestrictAlgorithms();
  bool LoadIdentity(admintool::a_qdci_user_option* options);
  bool LoadIdentityKey(BIO* file, const char* password);
  bool LoadTrust(admintool::a_qdci_user_option* options);
  bool Trust(BIO* source, const char* source_name);
  bool KeepDemands(admintool::a_qdci_user_option* options);
  bool Fail(admintool::a_dbqdci_error code, const char* text = nullptr);

  admintool::a_qdci_log_cb log_;
  void* log_context_;
  admintool::a_qdci_side side_ = admintool::QDCI_CLIENT;
  Owned<SSL_CTX, SSL_CTX_free> context_;
  PeerDemands demands_;  // our own copies
};

// The category under which providers trace the course of a connection.
inline constexpr uint32_t kTraceLevel = 8;

}  // namespace providers
