/*
 * Keeps one long value at a time in a scratch file, which is made at the first bytes and then used
 * again from its start for later values.
 */
#include "dbserver/transfer/field_spool.h"

#include "dbserver/store/store.h"
#include "dbserver/store/vfs/files.h"

namespace dbserver {

FieldSpool::FieldSpool(ScratchMaker make_scratch) : make_scratch_(std::move(make_scratch)) {}

FieldSpool FieldSpool::Of(const Store& store) {
  // The store is held by reference and must outlive the spool.
  return FieldSpool([&store] { return store.MakeScratchFile(); });
}

FieldSpool::~FieldSpool() = default;

Status FieldSpool::Append(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (!file_) file_ = TRY(make_scratch_());
  TRY(file_->Write(size_, admintool::AsBytes(bytes)));
  size_ += bytes.size();
  return {};
}

Status FieldSpool::Read(uint64_t offset, std::span<char> into) const {
  if (into.empty()) return {};
  const admintool::MutableByteView bytes(reinterpret_cast<uint8_t*>(into.data()), into.size());
  // Clear does not shorten the file, so size_ alone keeps an earlier, longer value's bytes from
  // being read.
  if (file_ && offset + into.size() <= size_ && TRY(file_->Read(offset, bytes)) == into.size()) {
    return {};
  }
  return Fail(Code::kIoError, "The scratch file of a long value is too short.");
}

}  // namespace dbserver
