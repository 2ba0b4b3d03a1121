// The tables of a TLS provider of this library's flavor.
#pragma once

#include "crypto/qdci.h"

namespace providers {

// With the stream queries, and none for ciphers or hashers.
admintool::qdci_env_iface TlsEnvironmentTable();
admintool::qdci_error_iface ErrorTable();
admintool::qdci_stream_iface StreamTable();

// One thread may write to a connection while another is blocked reading from it. The transport's
// callbacks are called with no lock held that the other direction needs.
admintool::qdci_stream_conn_iface ConnectionTable();

}  // namespace providers
