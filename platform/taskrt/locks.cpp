#include <taskrt.h>

#include <cstddef>

// Callers release the lock themselves, through these fields.
static_assert(offsetof(a_mutex, mutex) == 0);
static_assert(offsetof(a_mutex, owner) == sizeof(pthread_mutex_t));
static_assert(offsetof(a_mutex, count) == offsetof(a_mutex, owner) + sizeof(void*));

int ut_safe_pthread_mutex_init(a_ut_safe_pthread_mutex_t* mutex, const pthread_mutexattr_t* kind) {
  return pthread_mutex_init(mutex, kind);
}

int ut_safe_pthread_mutex_destroy(a_ut_safe_pthread_mutex_t* mutex) {
  return pthread_mutex_destroy(mutex);
}

void OS_MutexGet(a_mutex* lock) {
  // Only this thread ever stores its own handle there, so a stale value is never mistaken for it.
  an_os_thread* const self = OS_Me();
  if (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != self) {
    pthread_mutex_lock(&lock->mutex);
    __atomic_store_n(&lock->owner, self, __ATOMIC_RELAXED);
  }
  ++lock->count;
}

void ut_pthread_open_semaphore(a_ut_pthread_semaphore* semaphore, unsigned count) {
  pthread_mutex_init(&semaphore->mutex, nullptr);
  pthread_cond_init(&semaphore->raised, nullptr);
  semaphore->count = count;
}

void ut_pthread_signal_semaphore(a_ut_pthread_semaphore* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  ++semaphore->count;
  pthread_cond_signal(&semaphore->raised);
  pthread_mutex_unlock(&semaphore->mutex);
}

void ut_pthread_waiton_semaphore(a_ut_pthread_semaphore* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  while (semaphore->count == 0) pthread_cond_wait(&semaphore->raised, &semaphore->mutex);
  --semaphore->count;
  pthread_mutex_unlock(&semaphore->mutex);
}

void ut_pthread_close_semaphore(a_ut_pthread_semaphore* semaphore) {
  pthread_cond_destroy(&semaphore->raised);
  pthread_mutex_destroy(&semaphore->mutex);
}
