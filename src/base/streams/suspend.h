// Lets the owner of a buffer move it while streams hold windows into it: suspend the streams, move
// the buffer, and resume them.
#pragma once

#include "base/containers/list.h"

namespace admintool {

class UTSuspendManager;

class UTSuspendable : public c_utils_link {
 public:
  // Joins or leaves a manager. Destruction leaves it too.
  void Register(UTSuspendManager& manager);
  void Deregister() { unlink(); }

  // Each does nothing when the object is already in that state.
  void Suspend();
  void Resume();

  bool is_registered() const { return is_linked(); }
  bool is_suspended() const { return _is_suspended; }

 protected:
  virtual void do_suspend() = 0;
  virtual void do_resume() = 0;

 private:
  bool _is_suspended = false;
};

class UTSuspendManager {
 public:
  virtual ~UTSuspendManager() { _registrants.clear(); }

  void SuspendAll();
  void ResumeAll();
  bool HasRegistrants() const { return !_registrants.is_empty(); }

 private:
  friend class UTSuspendable;

  IntrusiveList<UTSuspendable> _registrants;
};

}  // namespace admintool
