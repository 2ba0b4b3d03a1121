/*
 * Sets up the plain RSA library, which serves no FIPS-only algorithms.
 */
#include "providers/flavor.h"

constinit const providers::Flavor providers::kFlavor = {.stream_id = admintool::stream_id::kRsa,
                                                        .server_key = KeyType::kRsa};
