#include "streams/exports/entry_points.h"

constinit const providers::Flavor providers::kFlavor = {
    .stream_id = admintool::stream_id::kRsa, .server_key = KeyType::kRsa, .stream_codes = true};

EXPORT_TLS_PROVIDER(GetRsaQdci)
EXPORT_LAYER(CreateRsaE2eeStream, streams::CreateE2eeStream)
