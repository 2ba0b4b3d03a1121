/* libtaskrt: threads, locks and signals over POSIX threads.
 *
 * Everything here works from any thread, whoever started it, and before OS_Init: static
 * constructors make mutexes. */
#ifndef TASKRT_H
#define TASKRT_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Begin and end a use of the library. Uses may overlap. */
void OS_Init(void);
void OS_Fini(void);

/* ---- Threads ---- */

typedef struct an_os_thread* p_os_thread;

/* The calling thread's handle, valid until that thread ends. */
p_os_thread OS_Me(void);

/* Starts a thread that runs routine(argument); NULL when it cannot be started. `stack_size` is a
 * minimum, and the stack is never smaller than 1 MiB. The handle of a joinable thread is valid
 * until OS_WaitOnThreadTermination; that of any other, until the thread ends. */
p_os_thread OS_Begin_Thread_Attachable(void (*routine)(void*), int reserved, size_t stack_size,
                                       void* argument, const char* name, int joinable);

/* Waits until a joinable thread has ended, and releases its handle. */
void OS_WaitOnThreadTermination(p_os_thread thread);

/* Blocks until the calling thread is woken, and returns the value that it was woken with.
 * Wake-ups given earlier are kept, in order, and each ends one wait. */
void* OS_Wait(void);
void OS_Wakeup(p_os_thread thread, void* value);

/* ---- Mutexes ---- */

typedef pthread_mutex_t a_ut_safe_pthread_mutex_t;

/* Both return 0 or an errno value. */
int ut_safe_pthread_mutex_init(a_ut_safe_pthread_mutex_t* mutex, const pthread_mutexattr_t* kind);
int ut_safe_pthread_mutex_destroy(a_ut_safe_pthread_mutex_t* mutex);

/* A counting lock. To make one, initialize `mutex` and set the other fields to 0. */
typedef struct a_mutex {
  a_ut_safe_pthread_mutex_t mutex;
  p_os_thread owner;
  unsigned count;
} a_mutex;

/* Takes the lock, which its owner may do again; every take raises `count`. */
void OS_MutexGet(a_mutex* lock);

/* Gives back one take. */
static inline void OS_MutexGive(a_mutex* lock) {
  if (--lock->count != 0) return;
  /* NOLINTNEXTLINE(modernize-use-nullptr): this header is C as well */
  __atomic_store_n(&lock->owner, (p_os_thread)NULL, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&lock->mutex);
}

/* ---- Counting semaphores ---- */

typedef struct a_ut_pthread_semaphore {
  pthread_mutex_t mutex;
  pthread_cond_t raised;
  unsigned count;
} a_ut_pthread_semaphore;

/* A semaphore may be closed as soon as the last wait on it has returned. */
void ut_pthread_open_semaphore(a_ut_pthread_semaphore* semaphore, unsigned count);
void ut_pthread_signal_semaphore(a_ut_pthread_semaphore* semaphore);
void ut_pthread_waiton_semaphore(a_ut_pthread_semaphore* semaphore);
void ut_pthread_close_semaphore(a_ut_pthread_semaphore* semaphore);

/* ---- The process ---- */

/* Notes the present process, so that UnixForkProtection_IsChild is non-zero in its descendants. */
void UnixForkProtection_Init(void);
int UnixForkProtection_IsChild(void);

/* Routes SIGHUP, SIGINT and SIGTERM to `on_stop`; with NULL they end the process. A signal that
 * the parent left ignored stays ignored. A write past the file-size limit fails with an error
 * instead of ending the process. */
void ut_onsig_install_signal_handlers(void (*on_stop)(int signal));

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
