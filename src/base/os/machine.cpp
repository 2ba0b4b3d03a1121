#include "base/os/machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace admintool {
namespace {

struct an_arch_data {
  an_arch_type type;
  std::string_view name;
  bool big_endian;
};

constexpr std::array<an_arch_data, ARCH_TYPE_LAST> arch_data = {{
    {ARCH_TYPE_X86, "X86", false},
    {ARCH_TYPE_IA64, "IA64", false},
    {ARCH_TYPE_X86_64, "X86_64", false},
    {ARCH_TYPE_SPARC, "SPARC", true},
    {ARCH_TYPE_PPC, "PPC", true},
    {ARCH_TYPE_ARM, "ARM", false},
    {ARCH_TYPE_MIPS, "MIPS", false},
    {ARCH_TYPE_PA_RISC, "PA_RISC", true},
}};
constexpr const an_arch_data& kOwnArch = arch_data[ARCH_TYPE_X86_64];

struct KernelMachine {
  std::string_view name;
  an_arch_type type;
};

constexpr KernelMachine kKernelMachines[] = {
    {"x86_64", ARCH_TYPE_X86_64}, {"ia64", ARCH_TYPE_IA64}, {"i686", ARCH_TYPE_X86},
    {"i586", ARCH_TYPE_X86},      {"i486", ARCH_TYPE_X86},  {"i386", ARCH_TYPE_X86},
};

// All fields are empty when the kernel does not answer.
utsname DescribeSystem() {
  utsname system{};
  return ::uname(&system) == 0 ? system : utsname{};
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> get_os_processor_architecture() {
  const utsname system = DescribeSystem();
  for (const KernelMachine& machine : kKernelMachines) {
    if (machine.name == system.machine) return arch_data[machine.type].name;
  }
  return std::nullopt;
}

bool GetOSIs64Bit() {
  const auto name = get_os_processor_architecture();
  return name == arch_data[ARCH_TYPE_X86_64].name || name == arch_data[ARCH_TYPE_IA64].name;
}

std::string_view GetExeProcessorArchitecture() { return kOwnArch.name; }

std::string_view GetNativeProcessorArchitecture() { return kOwnArch.name; }

std::string_view GetOSProcessorArchitecture() {
  return get_os_processor_architecture().value_or(kOwnArch.name);
}

std::string GetOSVersionString() {
  const utsname system = DescribeSystem();
  return std::string(system.sysname) + ' ' + system.release + ' ' + system.version;
}

std::string GetCompactOSVersionString() {
  return GetOSVersionString() + ' ' + DescribeSystem().machine;
}

std::string GetMachineHostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  return ::gethostname(name.data(), name.size()) == 0 ? name.data() : "";
}

std::optional<bool> same_endian_as_current(std::string_view short_platform,
                                           std::string_view long_platform) {
  if (Contains(short_platform, kOwnArch.name)) return true;
  for (const an_arch_data& arch : arch_data) {
    if (!Contains(short_platform, arch.name)) continue;
    // This processor runs in either byte order, as its operating system chooses.
    const bool big_endian =
        arch.big_endian || (arch.type == ARCH_TYPE_IA64 && Contains(long_platform, "HP-UX"));
    return big_endian == kOwnArch.big_endian;
  }
  if (Contains(long_platform, "Linux")) return true;
  return std::nullopt;
}

}  // namespace admintool
