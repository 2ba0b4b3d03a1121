#include "base/os/cpuid.h"

#include <cpuid.h>

#include <initializer_list>
#include <string_view>

namespace admintool {
namespace {

constexpr std::uint32_t kVendorFunction = 0;  // also gives the highest basic function
constexpr std::uint32_t kFeaturesFunction = 1;
constexpr std::uint32_t kFirstExtendedFunction = 0x80000000;  // gives the highest one
constexpr std::uint32_t kBrandFunctions[] = {0x80000002, 0x80000003, 0x80000004};
constexpr std::uint32_t kAesFeature = 1U << 25;

a_cpuid_output Execute(std::uint32_t function, std::uint32_t subfunction = 0) {
  a_cpuid_output output{};
  __cpuid_count(function, subfunction, output.eax, output.ebx, output.ecx, output.edx);
  return output;
}

struct CPUIDInfo {
  std::uint32_t _max_basic_function = Execute(kVendorFunction).eax;
  std::uint32_t _max_extended_function = Execute(kFirstExtendedFunction).eax;
};

// Each register holds four characters, lowest byte first.
std::string TextOf(std::initializer_list<std::uint32_t> registers) {
  return {reinterpret_cast<const char*>(registers.begin()),
          registers.size() * sizeof(std::uint32_t)};
}

bool VendorIs(std::string_view vendor) {
  const a_cpuid_output output = Execute(kVendorFunction);
  return TextOf({output.ebx, output.edx, output.ecx}) == vendor;
}

}  // namespace

std::optional<a_cpuid_output> GetCPUID(std::uint32_t function, std::uint32_t subfunction) {
  static const CPUIDInfo cpuid_info;
  const std::uint32_t highest = function >= kFirstExtendedFunction
                                    ? cpuid_info._max_extended_function
                                    : cpuid_info._max_basic_function;
  if (function > highest) return std::nullopt;
  return Execute(function, subfunction);
}

bool IsIntelCPU() { return VendorIs("GenuineIntel"); }

bool IsAMDCPU() { return VendorIs("AuthenticAMD"); }

bool IsAESNISupported() {
  if (!IsIntelCPU() && !IsAMDCPU()) return false;
  const auto features = GetCPUID(kFeaturesFunction);
  return features && (features->ecx & kAesFeature) != 0;
}

std::optional<std::string> GetCPUBrandString() {
  std::string padded;
  for (const std::uint32_t function : kBrandFunctions) {
    const auto output = GetCPUID(function);
    if (!output) return std::nullopt;
    padded += TextOf({output->eax, output->ebx, output->ecx, output->edx});
  }
  return padded.substr(0, padded.find('\0'));
}

}  // namespace admintool
