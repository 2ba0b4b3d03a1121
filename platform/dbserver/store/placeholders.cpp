/*
 * Opens new files beside the database file for the column store paths that the options name, notes
 * each one, and removes the noted ones when the object goes.
 */
#include "dbserver/store/placeholders.h"

#include "base/files/file_utils.h"
#include "dbserver/store/database_file.h"

namespace dbserver {

Placeholders::~Placeholders() {
  for (const std::string& path : created_) (void)RemoveFile(path);
}

Status Placeholders::Create(const StoreOptions& files) {
  for (const std::string* name :
       {&files.column_store_path, &files.temporary_path, &files.message_path}) {
    if (name->empty()) continue;
    const std::string path = PathBeside(files.path, *name);
    const bool usable =
        name == &files.message_path ? admintool::PathExists(path) : admintool::IsRawDevice(path);
    if (!usable) TRY(CreateOne(path));
  }
  return {};
}

Status Placeholders::CreateOne(const std::string& path) {
  TRY(DiskFile::Open(path, DiskFile::Mode::kCreate));
  // Noted after the open has succeeded, so a refused path is not removed.
  created_.push_back(path);
  return {};
}

}  // namespace dbserver
