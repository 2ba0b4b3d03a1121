// The mutexes of the crypto objects, which are whatever the host's callbacks make of them.
#pragma once

#include "crypto/qdci.h"

namespace admintool {

// Does nothing.
class DBQDCIBaseMutex {
 public:
  DBQDCIBaseMutex() = default;
  DBQDCIBaseMutex(const DBQDCIBaseMutex&) = delete;
  DBQDCIBaseMutex& operator=(const DBQDCIBaseMutex&) = delete;
  virtual ~DBQDCIBaseMutex() = default;

  virtual void get() {}
  virtual void give() {}
};

// Does nothing either when the host has no mutex callbacks.
class DBQDCIMutex : public DBQDCIBaseMutex {
 public:
  DBQDCIMutex(const a_qdci_callbacks* callbacks, void* context)
      : _mutex(callbacks->mutex_create_cb != nullptr ? callbacks->mutex_create_cb(context)
                                                     : nullptr),
        _cb(callbacks),
        _context(context) {}
  ~DBQDCIMutex() override { Call(_cb->mutex_destroy_cb); }

  void get() override { Call(_cb->mutex_get_cb); }
  void give() override { Call(_cb->mutex_give_cb); }

 private:
  void Call(void (*callback)(void*, void*)) const {
    if (_mutex != nullptr && callback != nullptr) callback(_context, _mutex);
  }

  void* _mutex;
  const a_qdci_callbacks* _cb;
  void* _context;
};

}  // namespace admintool
