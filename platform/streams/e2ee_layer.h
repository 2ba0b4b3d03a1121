#pragma once

#include "net/stream.h"

namespace streams {

// A layer that encrypts for the holder of "e2ee_public_key" alone, whatever relays lie between. The
// key must be of this library's flavor.
admintool::ClientSyncStream* CreateE2eeStream(admintool::ClientSyncStream* below,
                                              admintool::CSSError* error,
                                              const admintool::CSSCallbacks* callbacks,
                                              admintool::UTLog* log);

}  // namespace streams
