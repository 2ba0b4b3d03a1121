// The locks of a program that has one thread and does not link the task library.
#include "base/thread/mutex.h"

namespace admintool {

Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::lock() {}
void Mutex::unlock() {}

RecursiveMutex::RecursiveMutex() = default;
RecursiveMutex::~RecursiveMutex() = default;
void RecursiveMutex::lock() {}
void RecursiveMutex::unlock() {}

}  // namespace admintool
