/*
 * Makes, fills and removes the temporary files that hold the pieces of the script, one for each
 * phase except the data. The order is OpenFiles, writing through OutputStr, then CloseFiles, after
 * which the names remain for reading the pieces back. CleanUpFiles also runs at the start of
 * OpenFiles and in the destructor.
 */
#include "tools/unload/script/script_files.h"

#include "base/paths/directories.h"
#include "locale/messages/cant_open.h"
#include "locale/messages/output.h"
#include "messages/unload.h"

namespace admintool::unload {

bool a_file_info_array::OpenFiles() {
  CleanUpFiles();
  for (const a_file_num fid : kReloadOrder) {
    if (fid != F_RELOAD && !OpenOneFile(files_[fid])) return false;
  }
  return true;
}

// The directory is shared, and the script will run with an administrator's rights. So the file must
// be a new one: O_EXCL takes neither somebody else's file nor a link.
bool a_file_info_array::OpenOneFile(a_file_info& file) {
  constexpr mode_t kScriptMode = 0770;
  std::string name;
  int fd = -1;
  do {
    name = GetTempFilename("_T" + std::to_string(getpid()) + '_');
    fd = _posix_open(name, O_WRONLY | O_CREAT | O_EXCL, kScriptMode);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) {
    CantOpen(name, FileRole::kOther, errorrtn_);
    return false;
  }
  // The name is stored only once the file is made, so CleanUpFiles does not unlink a file that
  // this object failed to create.
  file.fullname = std::move(name);
  file.streams.setFileStream(std::make_unique<PosixOStream>(fd, /*do_close=*/true));
  file.ostream = &file.streams.Buffer(*file.streams.getFileStream());
  return true;
}

bool a_file_info_array::CloseFiles() {
  bool complete = true;
  // With && in place of &=, one failure would leave the later files open.
  for (a_file_info& file : files_) complete &= CloseOneFile(file);
  return complete;
}

bool a_file_info_array::CloseOneFile(a_file_info& file) {
  // It points into `streams`, so it is cleared before they close. OutputStr then does nothing.
  file.ostream = nullptr;
  return CloseAndReport(file.streams, file.fullname, errorrtn_);
}

void a_file_info_array::CleanUpFiles() {
  for (a_file_info& file : files_) {
    file.ostream = nullptr;
    (void)file.streams.close();
    if (!file.fullname.empty()) _posix_unlink(file.fullname);
    file.fullname.clear();
  }
}

bool CloseAndReport(StreamHolder& streams, std::string_view name, MSG_CALLBACK errorrtn) {
  if (streams.close()) return true;
  MessageByID(errorrtn, msg::kUnloadCannotWrite, name,
              OSLangString.FormatErrorMessage(streams.file_error()));
  return false;
}

}  // namespace admintool::unload
