#include "base/thread/mutex.h"

namespace admintool {

Mutex::Mutex() { ut_safe_pthread_mutex_init(&mutex_, nullptr); }
Mutex::~Mutex() { ut_safe_pthread_mutex_destroy(&mutex_); }
void Mutex::lock() { pthread_mutex_lock(&mutex_); }
void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

RecursiveMutex::RecursiveMutex() { ut_safe_pthread_mutex_init(&mutex_.mutex, nullptr); }
RecursiveMutex::~RecursiveMutex() { ut_safe_pthread_mutex_destroy(&mutex_.mutex); }
void RecursiveMutex::lock() { OS_MutexGet(&mutex_); }
void RecursiveMutex::unlock() { OS_MutexGive(&mutex_); }

}  // namespace admintool
