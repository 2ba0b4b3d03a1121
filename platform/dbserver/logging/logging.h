#pragma once

namespace dbserver {

class Registry;

// The recorder, auditing, CHECKPOINT and the options that readers of the log ask for. To be called
// before any feature that extends the recorder.
void RegisterLogging(Registry& registry);

}  // namespace dbserver
