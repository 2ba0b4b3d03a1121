// Sizes of memory and of the address space, in bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace admintool {

std::uint64_t OS_PageSize();

// What the process's resource limit allows, and what of that is not yet mapped.
std::uint64_t OS_TotalAddressSpace();
std::uint64_t OS_AvailableAddressSpace();

// These four give 0 when the size is unknown.
std::uint64_t OS_WorkingSetSize();
std::uint64_t OS_TotalPhysicalMemory();
std::uint64_t OS_TotalSwap();
std::uint64_t OS_AvailableSwap();

// Free plus cached memory. When that is unknown the result is 2^64 minus a page, so take care
// when adding to it.
std::uint64_t OS_AvailablePhysicalMemory();

// OS_AvailablePhysicalMemory for a given text of /proc/meminfo.
std::uint64_t AvailableMemoryIn(std::string_view meminfo);

}  // namespace admintool
