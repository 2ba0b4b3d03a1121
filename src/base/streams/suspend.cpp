#include "base/streams/suspend.h"

namespace admintool {

void UTSuspendable::Register(UTSuspendManager& manager) { manager._registrants.append(this); }

void UTSuspendable::Suspend() {
  if (_is_suspended) return;
  do_suspend();
  _is_suspended = true;
}

void UTSuspendable::Resume() {
  if (!_is_suspended) return;
  do_resume();
  _is_suspended = false;
}

void UTSuspendManager::SuspendAll() {
  for (UTSuspendable& registrant : _registrants) registrant.Suspend();
}

void UTSuspendManager::ResumeAll() {
  for (UTSuspendable& registrant : _registrants) registrant.Resume();
}

}  // namespace admintool
