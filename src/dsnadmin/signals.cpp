#include "dsnadmin/signals.h"

#include <bit>
#include <cerrno>

namespace admintool::dsnadmin {
namespace {

bool ChangeMask(int how, int signal) {
  sigset_t signals;
  sigemptyset(&signals);
  return sigaddset(&signals, signal) == 0 && sigprocmask(how, &signals, nullptr) == 0;
}

bool IsFunction(sighandler_t handler) {
  return handler != SIG_DFL && handler != SIG_IGN && handler != SIG_ERR && handler != SIG_HOLD;
}

}  // namespace

SignalHandler IgnoreSignal() { return std::bit_cast<SignalHandler>(SIG_IGN); }

bool unix_handle_signal_with_context(int signal, SignalHandler handler, SignalHandler* previous) {
  struct sigaction action = {};
  struct sigaction former = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaddset(&action.sa_mask, signal) != 0 || sigaction(signal, &action, &former) != 0) {
    return false;
  }
  if (previous) *previous = IsFunction(former.sa_handler) ? former.sa_sigaction : nullptr;
  return true;
}

bool unix_hold_signal(int signal) { return ChangeMask(SIG_BLOCK, signal); }
bool unix_release_signal(int signal) { return ChangeMask(SIG_UNBLOCK, signal); }

bool unix_sigpause(int signal) {
  sigset_t mask;
  if (sigprocmask(SIG_BLOCK, nullptr, &mask) != 0 || sigdelset(&mask, signal) != 0) return false;
  sigsuspend(&mask);
  return errno == EINTR;
}

}  // namespace admintool::dsnadmin
