#include "base/failure/exit_frame.h"

#include <cstdlib>

#include "base/failure/assertion.h"

namespace admintool {
namespace {

// Not a std::exception, so that a handler for those lets it pass.
struct FrameExit {
  int status;
};

// The number of frames that are active on this thread.
thread_local int TLSExit = 0;

class ActiveFrame {
 public:
  ActiveFrame() { ++TLSExit; }
  ActiveFrame(const ActiveFrame&) = delete;
  ActiveFrame& operator=(const ActiveFrame&) = delete;
  ~ActiveFrame() { --TLSExit; }
};

}  // namespace

int spawn(FunctionRef<void()> routine) {
  const ActiveFrame frame;
  try {
    routine();
    return 0;
  } catch (const FrameExit& exit) {
    return exit.status;
  }
}

void suicide(int status) {
  UT_ASSERT(spawned());
  throw FrameExit{status != 0 ? status : 1};
}

bool spawned() { return TLSExit > 0; }

void AbandonForLackOfMemory() {
  if (spawned()) suicide(kOutOfMemoryStatus);
  std::abort();
}

}  // namespace admintool
