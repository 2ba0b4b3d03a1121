/*
 * Runs the thread, wakeup, lock, semaphore, fork and signal functions with real threads and a real
 * child process. Start turns a callable into a thread, and the tests get results back through
 * variables captured by reference, read once the thread has been waited for or has sent a wakeup.
 * One lock is made and taken by a static object before main, which keeps what it saw for a later
 * test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taskrt.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Libraries make their locks while the program is being loaded, long before anyone calls OS_Init.
struct LockedAtLoad {
  a_mutex lock{};
  // Members are initialised in the order they are declared, so the mutex is ready here before the
  // initialiser of depth takes it twice.
  bool made = ut_safe_pthread_mutex_init(&lock.mutex, nullptr) == 0;
  unsigned depth = [this] {
    OS_MutexGet(&lock);
    OS_MutexGet(&lock);
    // Read while the lock is still held, so two takes give 2.
    const unsigned taken = lock.count;
    OS_MutexGive(&lock);
    OS_MutexGive(&lock);
    return taken;
  }();
} locked_at_load;

// Only the address of body is handed over, so the callable must outlive the thread. The lambda
// captures nothing and therefore converts to a plain function pointer.
template <typename Body>
p_os_thread Start(Body& body, int joinable = 1) {
  const auto run = [](void* argument) { (*static_cast<Body*>(argument))(); };
  return OS_Begin_Thread_Attachable(run, 0, 5120, &body, "a rather long thread name", joinable);
}

TEST(Threads, KnowThemselvesAndHaveRoomWhateverWasAsked) {
  p_os_thread seen = nullptr;
  char name[16] = {};
  auto body = [&] {
    char room[600 * 1024];
    // The compiler may not drop explicit_bzero, so all 600 KB of stack are really touched,
    // whatever size Start passed.
    explicit_bzero(room, sizeof room);
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = OS_Me();
  };
  const p_os_thread thread = Start(body);
  ASSERT_NE(thread, nullptr);
  OS_WaitOnThreadTermination(thread);
  EXPECT_EQ(seen, thread);
  EXPECT_NE(seen, OS_Me());
  // A Linux thread name holds 15 characters and a null, so the name from Start is cut.
  EXPECT_STREQ(name, "a rather long t");
}

TEST(Threads, WakeupsAreKeptInOrderForAnyThread) {
  int first = 0;
  int second = 0;
  int* const values[] = {nullptr, &first, nullptr, nullptr, &second, nullptr, nullptr};
  // All seven are sent before the first wait, so nulls and repeats must be queued and not merged.
  for (int* value : values) OS_Wakeup(OS_Me(), value);
  for (int* value : values) EXPECT_EQ(OS_Wait(), value);

  const p_os_thread waiter = OS_Me();
  auto echo = [waiter] { OS_Wakeup(waiter, OS_Wait()); };
  for (int round = 0; round < 100; ++round) {
    // These threads are not joinable, so the echo itself is the sign that one has run.
    OS_Wakeup(Start(echo, /*joinable=*/0), &first);
    EXPECT_EQ(OS_Wait(), &first);
  }
}

TEST(Locks, TheCountingLockExcludesOthersUntilEveryTakeIsGivenBack) {
  a_mutex lock{};
  ASSERT_EQ(ut_safe_pthread_mutex_init(&lock.mutex, nullptr), 0);
  int total = 0;
  auto body = [&] {
    for (int i = 0; i < 5000; ++i) {
      OS_MutexGet(&lock);
      OS_MutexGet(&lock);
      OS_MutexGive(&lock);
      // One of two takes is still open here, so count is 1 and total changes without a race: 3
      // threads times 5000 rounds give 15000.
      total += static_cast<int>(lock.count);
      OS_MutexGive(&lock);
    }
  };
  for (p_os_thread thread : {Start(body), Start(body), Start(body)}) {
    OS_WaitOnThreadTermination(thread);
  }
  EXPECT_EQ(total, 15000);
  EXPECT_EQ(lock.owner, nullptr);
  EXPECT_EQ(ut_safe_pthread_mutex_destroy(&lock.mutex), 0);
}

TEST(Locks, WorkInStaticConstructors) {
  EXPECT_TRUE(locked_at_load.made);
  EXPECT_EQ(locked_at_load.depth, 2u);
  EXPECT_EQ(locked_at_load.lock.owner, nullptr);
  OS_MutexGet(&locked_at_load.lock);
  EXPECT_EQ(locked_at_load.lock.owner, OS_Me());
  OS_MutexGive(&locked_at_load.lock);
}

TEST(Locks, SemaphoresPaceAProducerAndAConsumer) {
  a_ut_pthread_semaphore free_slots;
  a_ut_pthread_semaphore full_slots;
  // Two free slots and no full one: the producer can be at most two items ahead, so ring[i % 2] is
  // not overwritten before it is checked.
  ut_pthread_open_semaphore(&free_slots, 2);
  ut_pthread_open_semaphore(&full_slots, 0);
  int ring[2] = {};
  auto produce = [&] {
    for (int i = 0; i < 1000; ++i) {
      ut_pthread_waiton_semaphore(&free_slots);
      ring[i % 2] = i;
      ut_pthread_signal_semaphore(&full_slots);
    }
  };
  const p_os_thread producer = Start(produce);
  for (int i = 0; i < 1000; ++i) {
    ut_pthread_waiton_semaphore(&full_slots);
    EXPECT_EQ(ring[i % 2], i);
    ut_pthread_signal_semaphore(&free_slots);
  }
  OS_WaitOnThreadTermination(producer);
  ut_pthread_close_semaphore(&free_slots);
  ut_pthread_close_semaphore(&full_slots);
}

TEST(Process, AChildKnowsItselfAndHearsOnlySignalsNotIgnored) {
  UnixForkProtection_Init();
  EXPECT_FALSE(UnixForkProtection_IsChild());
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGHUP, SIG_IGN);
    // The exit status tells the outcomes apart: SIGTERM's number if all is well, SIGHUP's if the
    // ignored signal got through, 0 if the child did not know itself.
    ut_onsig_install_signal_handlers([](int signal) { _exit(signal); });
    std::raise(SIGHUP);
    if (UnixForkProtection_IsChild()) std::raise(SIGTERM);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), SIGTERM);
}

}  // namespace
