// The two ways of reading the files of a client-side backup.
#pragma once

#include <string>
#include <vector>

#include "tools/backup/copies.h"
#include "tools/backup/page_source.h"
#include "tools/backup/run.h"

namespace admintool {

struct Image {
  a_backup_info& run;
  std::vector<int> slots;  // those to copy if they exist, in order
  Copies copies{run};
  BackupSource source{run};
  std::string renamed_log = {};  // the old log's new file name, once the server has given it
};

// Each starts the backup on the server, and leaves the copies closed. True if they are complete
// and on disk.
bool CopyInParallel(Image& image);
bool CopyPageByPage(Image& image);

}  // namespace admintool
