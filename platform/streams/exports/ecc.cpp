#include "streams/exports/entry_points.h"

constinit const providers::Flavor providers::kFlavor = {
    .stream_id = admintool::stream_id::kEcc, .server_key = KeyType::kEcc, .stream_codes = true};

EXPORT_TLS_PROVIDER(GetEccQdci)
EXPORT_LAYER(CreateEccE2eeStream, streams::CreateE2eeStream)
