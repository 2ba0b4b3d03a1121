// The three kinds of file that SQLite opens, each as it looks to SQLite.
#pragma once

#include <memory>

#include "dbserver/store/database_file.h"
#include "dbserver/store/side_file.h"

namespace dbserver {

// Belongs to one SQLite connection.
class VirtualFile {
 public:
  virtual ~VirtualFile() = default;

  // Gives the bytes read, which are fewer than asked only at the end of the file.
  virtual Result<size_t> Read(uint64_t offset, MutableByteView bytes) = 0;
  virtual Status Write(uint64_t offset, ByteView bytes) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  virtual Status Sync() = 0;
  virtual Result<uint64_t> Size() = 0;
};

// SQLite's pages have the size of ours, and it leaves so many bytes at their end unused.
inline constexpr int kReservedBytes = admintool::kPageHeadSize + admintool::kPageFootSize;

std::unique_ptr<VirtualFile> ViewOf(DatabaseFile& file);
std::unique_ptr<VirtualFile> ViewOf(SideFile& file, const PageCodec& codec);
// For sorting, savepoints and large results. If enciphered, then with a key that is never stored.
Result<std::unique_ptr<VirtualFile>> MakeScratchFile(bool enciphered);

}  // namespace dbserver
