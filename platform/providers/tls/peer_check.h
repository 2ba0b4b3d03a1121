#pragma once

#include <optional>

#include "providers/tls/stream.h"

namespace providers {

struct Objection {
  admintool::a_dbqdci_error code;
  const char* wanted = nullptr;  // the demand that was not met
};

// What speaks against a peer whose chain is trusted: its kind of key, or who it says it is.
std::optional<Objection> CheckPeer(const Stream& stream, X509* certificate);

bool IsIpAddress(const char* host);

}  // namespace providers
