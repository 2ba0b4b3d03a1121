// The schedules' view of the run's synchronization definitions.
#pragma once

#include "sync/client/schedule/schedule_services.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {

// The definitions of a run, as the schedules see them.
class ScheduleSyncInfo final : public ScheduleDefinitions {
 public:
  // The overrides hand their arguments and results through unchanged, so the row pointers a
  // schedule receives are the ones SyncInfo returned.
  explicit ScheduleSyncInfo(SyncInfo& info) : info_(info) {}
  SyssyncRow* GetSubscription(const char* subName) override {
    return info_.GetSubscription(subName);
  }
  SyssyncRow* InferSubscription(const char* pubName, const char* tvUser, bool warn) override {
    return info_.InferSubscription(pubName, tvUser, warn);
  }
  void GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                     const char** user) override {
    info_.GetSiteOption(sub, subscription, pub, user);
  }
  void GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info) override {
    info_.GetServerConnect(sub, info);
  }
  a_date GetLoadedTime() override { return info_.GetLoadedTime(); }
  bool SchemaChangedFromLog() override { return info_.SchemaChangedFromLog(); }
  bool ReloadSyncInfo() override { return info_.ReloadSyncInfo(); }
  int GetErrorAsExitCode() override { return info_.GetErrorAsExitCode(); }

 private:
  // Held by reference and not owned: the SyncInfo must outlive this object. The adapter keeps no
  // rows or flags of its own, so nothing here needs refreshing after ReloadSyncInfo; the next
  // lookup simply asks the reloaded definitions.
  SyncInfo& info_;
};

}  // namespace admintool::sync
