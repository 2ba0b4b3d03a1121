// One scheduled upload as the upload selection, the worker and the hooks see it, and the list of
// them that a schedule holds. The schedule implements both; the pointers it gives stay valid until
// its next change of the list.
#pragma once

#include <cstdint>

namespace admintool::sync {

struct SyssyncRow;

class ScheduledUpload {
 public:
  virtual uint32_t GetSubscriptionCnt() const = 0;
  // Each gives false after the last subscription.
  virtual bool GetFirstSubscription(SyssyncRow** subscription) = 0;
  virtual bool GetNextSubscription(SyssyncRow** subscription) = 0;
  virtual const char* GetTVUser() const = 0;
  virtual const char* GetPubNames() const = 0;
  virtual const char* GetSubNames() const = 0;
  virtual void* GetUserData() const = 0;
  virtual void SetUserData(void* data) = 0;
  virtual uint32_t GetEstRowCnt() const = 0;

 protected:
  ~ScheduledUpload() = default;
};

// The uploads of a schedule, in order; each gives null after the last.
class ScheduledUploadList {
 public:
  virtual ScheduledUpload* GetFirstScheduledUpload() = 0;
  virtual ScheduledUpload* GetNextScheduledUpload() = 0;

 protected:
  ~ScheduledUploadList() = default;
};

}  // namespace admintool::sync
