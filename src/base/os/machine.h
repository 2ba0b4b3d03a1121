// Descriptions of the machine and its operating system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

enum an_arch_type {
  ARCH_TYPE_X86,
  ARCH_TYPE_IA64,
  ARCH_TYPE_X86_64,
  ARCH_TYPE_SPARC,
  ARCH_TYPE_PPC,
  ARCH_TYPE_ARM,
  ARCH_TYPE_MIPS,
  ARCH_TYPE_PA_RISC,
  ARCH_TYPE_LAST,
};

// "X86_64", "IA64" or "X86", as the kernel reports it; nothing for any other machine.
std::optional<std::string_view> get_os_processor_architecture();
bool GetOSIs64Bit();

// The architecture that this code was built for.
std::string_view GetExeProcessorArchitecture();
std::string_view GetNativeProcessorArchitecture();

// The kernel's architecture, else our own.
std::string_view GetOSProcessorArchitecture();

// System name, release and version, separated by blanks.
std::string GetOSVersionString();
// The same, followed by the machine name.
std::string GetCompactOSVersionString();

// Empty when it cannot be had.
std::string GetMachineHostName();

// Whether data written on the platform with these two descriptions has our byte order; nothing
// when the platform is not recognized.
std::optional<bool> same_endian_as_current(std::string_view short_platform,
                                           std::string_view long_platform);

}  // namespace admintool
