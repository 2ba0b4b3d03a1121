#include "base/files/bitness.h"

#include <elf.h>

#include "base/files/file_utils.h"

namespace admintool {

int UTFileBitnessInfo::getBitness() const {
  constexpr std::size_t kSmallestHeader = sizeof(Elf32_Ehdr);
  const auto header = ReadFileStart(_path, kSmallestHeader);
  if (!header || header->size() < kSmallestHeader || !header->starts_with(ELFMAG)) return 0;
  switch ((*header)[EI_CLASS]) {
    case ELFCLASS32:
      return 32;
    case ELFCLASS64:
      return 64;
    default:
      return 0;
  }
}

}  // namespace admintool
