// Makes the Nth allocation or file write fail, counting from 1. To try each in turn, raise N until
// fired() stays false.
#pragma once

namespace admintool::test {

enum class Fail { kOnce, kFromThenOn };

// Counts this thread's malloc, calloc, realloc and operator new in the code that is linked into
// the test program. Allocations inside shared libraries are not seen.
class AllocationFault {
 public:
  explicit AllocationFault(long nth, Fail how = Fail::kOnce);
  ~AllocationFault();
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;

  bool fired() const;
};

// Counts the whole process's write, pwrite, writev, pwritev, fsync and fdatasync on regular files
// other than the standard streams; the chosen one fails with ENOSPC. Writes through a FILE are not
// seen.
// For another program, see write_fault_env in build.py.
class __attribute__((visibility("default"))) WriteFault {
 public:
  explicit WriteFault(long nth, Fail how = Fail::kOnce);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;

  bool fired() const;
};

}  // namespace admintool::test
