// What the protocol layer asks of the synchronization that owns a server connection. The engine
// implements it; tests give a recording one.
#pragma once

#include <cstdint>

#include "sync/local/verbosity.h"

namespace admintool::sync {

class ProtocolOwner {
 public:
  virtual const VerbosityInfo& GetVerbosity() const = 0;

  // Reports the error that the stream stack recorded, once a read or write came up short.
  virtual void LogIOError() = 0;
  // A command could not be written whole: nothing more may be added to the upload.
  virtual void SetOutputFailed() = 0;

  // The liveness time-out in seconds. Called from the liveness thread; the owner guards it.
  virtual uint16_t GetLivenessTimeout() = 0;

  // The file that receives a copy of every byte sent, or -1.
  virtual int GetRawOutputFile() const { return -1; }

 protected:
  ~ProtocolOwner() = default;
};

}  // namespace admintool::sync
