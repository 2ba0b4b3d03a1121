#include "replication/agent/error_count.h"

#include <atomic>

namespace admintool {
namespace {

std::atomic<MSG_CALLBACK> caller_error = nullptr;
std::atomic<MSG_CALLBACK> caller_warning = nullptr;
std::atomic<uint32_t> num_error_prints = 0;

short Counted(const std::atomic<MSG_CALLBACK>& callback, const char* text) {
  ++num_error_prints;
  const MSG_CALLBACK target = callback.load();
  return target != nullptr ? target(text) : short{0};
}

}  // namespace

void SetCountedCallbacks(MSG_CALLBACK error_rtn, MSG_CALLBACK warning_rtn) {
  caller_error = error_rtn;
  caller_warning = warning_rtn;
  num_error_prints = 0;
}

short error_wrapper(const char* text) { return Counted(caller_error, text); }
short warning_wrapper(const char* text) { return Counted(caller_warning, text); }
uint32_t reset_error_count() { return num_error_prints.exchange(0); }

}  // namespace admintool
