/*
 * Sets up the FIPS library, whose TLS servers need an RSA certificate.
 */
#include "providers/flavor.h"

constinit const providers::Flavor providers::kFlavor = {
    .stream_id = admintool::stream_id::kRsaFips, .server_key = KeyType::kRsa, .fips = true};
