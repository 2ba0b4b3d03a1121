#include "base/os/memory_sizes.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "base/files/file_utils.h"

namespace admintool {
namespace {

constexpr std::uint64_t kLargestAddressSpace = 0x7FFFFFE0000;
constexpr std::size_t kProcReadSize = 1023;
constexpr std::uint64_t kKilobyte = 1024;

// Stands for a size that is unknown or too large to tell.
std::uint64_t LargestSize() { return 0 - OS_PageSize(); }

struct ProcessSize {
  std::uint64_t mapped = 0;
  std::uint64_t resident = 0;
};

// Zeros when the system does not tell.
ProcessSize MeasureProcess() {
  std::istringstream fields(ReadFileStart("/proc/self/statm", kProcReadSize).value_or(""));
  std::uint64_t mapped_pages = 0;
  std::uint64_t resident_pages = 0;
  fields >> mapped_pages >> resident_pages;
  return {mapped_pages * OS_PageSize(), resident_pages * OS_PageSize()};
}

std::uint64_t SystemSize(unsigned long sysinfo::*field) {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  std::uint64_t bytes = 0;
  const bool overflow = __builtin_mul_overflow(info.*field, std::max(info.mem_unit, 1U), &bytes);
  return overflow ? LargestSize() : bytes;
}

}  // namespace

std::uint64_t OS_PageSize() { return ::sysconf(_SC_PAGESIZE); }

std::uint64_t OS_TotalAddressSpace() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return kLargestAddressSpace;
  std::uint64_t total = kLargestAddressSpace;
  for (const std::uint64_t bound : {limit.rlim_cur, limit.rlim_max}) {
    if (bound != 0) total = std::min(total, bound);
  }
  return total;
}

std::uint64_t OS_AvailableAddressSpace() {
  const std::uint64_t total = OS_TotalAddressSpace();
  return total - std::min(total, MeasureProcess().mapped);
}

std::uint64_t OS_WorkingSetSize() { return MeasureProcess().resident; }

std::uint64_t OS_TotalPhysicalMemory() { return SystemSize(&sysinfo::totalram); }

std::uint64_t OS_TotalSwap() { return SystemSize(&sysinfo::totalswap); }

std::uint64_t OS_AvailableSwap() { return SystemSize(&sysinfo::freeswap); }

std::uint64_t OS_AvailablePhysicalMemory() {
  return AvailableMemoryIn(ReadFileStart("/proc/meminfo", kProcReadSize).value_or(""));
}

std::uint64_t AvailableMemoryIn(std::string_view meminfo) {
  if (meminfo.empty()) return LargestSize();
  std::istringstream lines{std::string(meminfo)};
  std::uint64_t available = 0;
  int lines_wanted = 2;
  for (std::string line; lines_wanted > 0 && std::getline(lines, line);) {
    std::istringstream words(line);
    std::string label;
    if (!(words >> label)) return LargestSize();
    if (label != "MemFree:" && label != "Cached:") continue;
    std::uint64_t kilobytes = 0;
    words >> kilobytes;
    available += kilobytes * kKilobyte;
    --lines_wanted;
  }
  return available;
}

}  // namespace admintool
