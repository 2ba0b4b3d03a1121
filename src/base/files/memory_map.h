#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/text/zstring.h"

namespace admintool {

// mmap, except that a failure gives null.
void* unix_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                std::int64_t offset);
int unix_munmap(void* address, std::size_t length);

// A whole file mapped for reading. The bytes keep their address when the object is moved.
class MappedFile {
 public:
  // Nothing, with errno set, when the file cannot be opened or mapped. An empty file has no bytes.
  static std::optional<MappedFile> Open(ZString path);

  std::span<const std::uint8_t> bytes() const { return {start_.get(), start_.get_deleter().size}; }

 private:
  struct Unmapper {
    std::size_t size;
    void operator()(std::uint8_t* start) const { unix_munmap(start, size); }
  };

  MappedFile(void* start, std::size_t size)
      : start_(static_cast<std::uint8_t*>(start), Unmapper{size}) {}

  std::unique_ptr<std::uint8_t, Unmapper> start_;
};

}  // namespace admintool
