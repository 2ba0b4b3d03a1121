#pragma once

#include "crypto/algorithm_tables.h"

namespace providers {

enum class KeyType { kAny, kRsa, kEcc };

// All that tells one provider library from another.
struct Flavor {
  admintool::a_qdci_byte stream_id;
  KeyType server_key;  // what a TLS server's certificate must hold
  bool fips = false;   // keeps to approved algorithms
  // The library serves the stream layers, where some error numbers already mean something else.
  bool stream_codes = false;
};

// Each library defines its own.
extern const Flavor kFlavor;

}  // namespace providers
