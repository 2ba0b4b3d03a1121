// The file system that SQLite sees for one database. SQLite never reaches a file by another way.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dbserver/store/vfs/files.h"
#include "dbserver/store/vfs/shared_index.h"

struct sqlite3_vfs;

namespace dbserver {

// It is registered with SQLite while it lives, and outlives the connections that use it. These must
// leave checkpoints at their close, and the removal of the side file, to the owner.
class Vfs {
 public:
  Vfs(DatabaseFile& main, SideFile& side);
  ~Vfs();
  Vfs(const Vfs&) = delete;
  Vfs& operator=(const Vfs&) = delete;

  const std::string& name() const { return name_; }

  // `flags` are SQLite's, and say what the file is for.
  Result<std::unique_ptr<VirtualFile>> Open(int flags);
  bool has_side_file() const { return side_.disk() != nullptr; }
  SharedIndex& index() { return index_; }

  // SQLite passes on only a number when a file fails. This gives the whole of the calling thread's
  // latest such failure, once.
  static std::optional<SqlError> TakeFailure();

 private:
  DatabaseFile& main_;
  SideFile& side_;
  SharedIndex index_;
  std::string name_;
  std::unique_ptr<sqlite3_vfs> methods_;
};

}  // namespace dbserver
