#include <taskrt.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace {

std::atomic<pid_t> first_process{0};

}  // namespace

void UnixForkProtection_Init() {
  pid_t none = 0;
  first_process.compare_exchange_strong(none, getpid());
}

int UnixForkProtection_IsChild() {
  const pid_t first = first_process;
  return first != 0 && first != getpid();
}

void ut_onsig_install_signal_handlers(void (*on_stop)(int signal)) {
  struct sigaction action {};
  action.sa_handler = on_stop != nullptr ? on_stop : SIG_DFL;
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}
