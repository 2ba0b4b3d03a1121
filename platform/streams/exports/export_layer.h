#pragma once

#include <admintool/types.h>

#include "net/stream.h"

// Exports a layer's create function under the name that the factory looks for.
#define EXPORT_LAYER(name, create)                                       \
  extern "C" ADMINTOOL_API admintool::ClientSyncStream* name(            \
      admintool::ClientSyncStream* below, admintool::CSSError* error,    \
      const admintool::CSSCallbacks* callbacks, admintool::UTLog* log) { \
    return create(below, error, callbacks, log);                         \
  }
