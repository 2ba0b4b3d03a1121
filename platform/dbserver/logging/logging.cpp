#include "dbserver/logging/logging.h"

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/audit.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

Status Checkpoint(Frame& frame) {
  TRY(frame.session.catalog().RequireDba(frame.user, "ask for a checkpoint"));
  return frame.session.transaction().store().Checkpoint();
}

}  // namespace

void RegisterLogging(Registry& registry) {
  using Kind = OptionDef::Kind;
  registry.AddListener(LogRecorder::Make);
  RegisterAuditing(registry);
  registry.AddStatement("checkpoint", [](Parser&) { return MakeStatement(Checkpoint); });
  registry.AddOption({"blob_threshold", "256", Kind::kNumber});
  registry.AddOption({"delete_old_logs", "Off"});
  registry.AddOption({"keep_old_mirror_logs", "Off", Kind::kSwitch});
  registry.AddOption({"verify_threshold", "10000", Kind::kNumber});
}

}  // namespace dbserver
