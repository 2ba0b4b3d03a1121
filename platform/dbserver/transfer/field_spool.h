#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "dbserver/types/long_bytes.h"

namespace dbserver {

class Store;
class VirtualFile;

// The bytes of one long field of a data file, kept in a scratch file as they are read, so that a
// value far larger than memory can be loaded. A spool serves one field after the other: each Clear
// begins the next.
class FieldSpool final : public LongBytes {
 public:
  using ScratchMaker = std::function<Result<std::unique_ptr<VirtualFile>>()>;

  explicit FieldSpool(ScratchMaker make_scratch);
  // Whose files are enciphered if the store's database is.
  static FieldSpool Of(const Store& store);
  ~FieldSpool() override;
  FieldSpool(const FieldSpool&) = delete;
  FieldSpool& operator=(const FieldSpool&) = delete;

  void Clear() { size_ = 0; }
  Status Append(std::string_view bytes);

  uint64_t size() const override { return size_; }
  Status Read(uint64_t offset, std::span<char> into) const override;

 private:
  ScratchMaker make_scratch_;
  std::unique_ptr<VirtualFile> file_;  // made at the first Append
  uint64_t size_ = 0;
};

}  // namespace dbserver
