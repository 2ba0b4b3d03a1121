// The generic provider. It takes over all encryption when asked to, so it is a real one.
#include "providers/flavor.h"

constinit const providers::Flavor providers::kFlavor = {
    .stream_id = admintool::stream_id::kRsa, .server_key = KeyType::kAny, .stream_codes = true};
