/*
 * Declares the function table through which a host reads certificates.
 */
#pragma once

#include "crypto/qdci.h"

namespace providers {

admintool::qdci_certificate_handler_iface CertificateTable();

}  // namespace providers
