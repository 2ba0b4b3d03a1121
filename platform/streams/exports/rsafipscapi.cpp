// Chosen by "identity_name". This system has no store of identities, so the name is a file's.
#include "streams/exports/entry_points.h"

constinit const providers::Flavor providers::kFlavor = {.stream_id = admintool::stream_id::kRsaFips,
                                                        .server_key = KeyType::kRsa,
                                                        .fips = true,
                                                        .stream_codes = true};

EXPORT_TLS_PROVIDER(GetRsaFipsCapiQdci)
