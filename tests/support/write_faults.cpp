// When this library is preloaded, the environment sets the fault: FAIL_WRITE is N, or N+ to go on
// failing; FAIL_WRITE_PROGRAM confines it to the program of that name; and FAIL_WRITE_MARK names a
// file that is created when the fault fires.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/faults.h"

namespace admintool::test {
namespace {

std::atomic<long> failing{0};  // 0 while no fault is set
std::atomic<long> seen{0};
std::atomic<Fail> manner{Fail::kOnce};

void SetFault(long nth, Fail how) {
  seen = 0;
  manner = how;
  failing = nth;
}

__attribute__((constructor)) void SetFaultFromEnvironment() {
  const char* setting = std::getenv("FAIL_WRITE");
  const char* program = std::getenv("FAIL_WRITE_PROGRAM");
  if (setting == nullptr) return;
  if (program != nullptr && std::strcmp(program, program_invocation_short_name) != 0) return;
  SetFault(std::atol(setting), std::strchr(setting, '+') ? Fail::kFromThenOn : Fail::kOnce);
}

bool NextWriteFails(int file) {
  struct stat status {};
  if (failing == 0 || file <= STDERR_FILENO) return false;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const long number = ++seen;
  if (number < failing || (number > failing && manner == Fail::kOnce)) return false;
  if (const char* mark = std::getenv("FAIL_WRITE_MARK")) close(creat(mark, 0600));
  errno = ENOSPC;
  return true;
}

template <auto kFunction, typename... Arguments>
auto FailOrForward(const char* name, int file, Arguments... arguments) {
  static const auto real = reinterpret_cast<decltype(kFunction)>(dlsym(RTLD_NEXT, name));
  return NextWriteFails(file) ? -1 : real(file, arguments...);
}

}  // namespace

WriteFault::WriteFault(long nth, Fail how) { SetFault(nth, how); }
WriteFault::~WriteFault() { failing = 0; }
bool WriteFault::fired() const { return seen >= failing; }

}  // namespace admintool::test

using admintool::test::FailOrForward;

#pragma GCC visibility push(default)

ssize_t write(int file, const void* data, size_t size) {
  return FailOrForward<write>("write", file, data, size);
}

ssize_t pwrite(int file, const void* data, size_t size, off_t offset) {
  return FailOrForward<pwrite>("pwrite", file, data, size, offset);
}

ssize_t pwrite64(int file, const void* data, size_t size, off64_t offset) {
  return FailOrForward<pwrite64>("pwrite64", file, data, size, offset);
}

ssize_t writev(int file, const iovec* pieces, int count) {
  return FailOrForward<writev>("writev", file, pieces, count);
}

ssize_t pwritev(int file, const iovec* pieces, int count, off_t offset) {
  return FailOrForward<pwritev>("pwritev", file, pieces, count, offset);
}

ssize_t pwritev64(int file, const iovec* pieces, int count, off64_t offset) {
  return FailOrForward<pwritev64>("pwritev64", file, pieces, count, offset);
}

int fsync(int file) { return FailOrForward<fsync>("fsync", file); }
int fdatasync(int file) { return FailOrForward<fdatasync>("fdatasync", file); }

#pragma GCC visibility pop
