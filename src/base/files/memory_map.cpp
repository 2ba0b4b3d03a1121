#include "base/files/memory_map.h"

#include <sys/mman.h>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"

namespace admintool {

void* unix_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                std::int64_t offset) {
  void* start = ::mmap(address, length, protection, flags, fd, offset);
  return start == MAP_FAILED ? nullptr : start;
}

int unix_munmap(void* address, std::size_t length) { return ::munmap(address, length); }

std::optional<MappedFile> MappedFile::Open(ZString path) {
  const UniqueFd file(_posix_open(path, O_RDONLY));
  a_posix_statbuf status{};
  if (!file || _posix_fstat(file.get(), &status) != 0) return std::nullopt;
  // The system refuses to map nothing.
  if (S_ISREG(status.pst_mode) && status.pst_size == 0) return MappedFile(nullptr, 0);

  void* start = unix_mmap(nullptr, status.pst_size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (start == nullptr) return std::nullopt;
  return MappedFile(start, status.pst_size);
}

}  // namespace admintool
