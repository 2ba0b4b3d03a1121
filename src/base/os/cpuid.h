// What the processor says about itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace admintool {

struct a_cpuid_output {
  std::uint32_t eax;
  std::uint32_t ebx;
  std::uint32_t ecx;
  std::uint32_t edx;
};

// Executes CPUID; nothing when the processor lacks the function.
std::optional<a_cpuid_output> GetCPUID(std::uint32_t function, std::uint32_t subfunction = 0);

bool IsIntelCPU();
bool IsAMDCPU();

// Whether the AES instructions may be used.
bool IsAESNISupported();

// The processor's name, of at most 48 characters.
std::optional<std::string> GetCPUBrandString();

}  // namespace admintool
