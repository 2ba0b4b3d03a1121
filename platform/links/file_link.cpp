// The link type "file". An address is a directory, absolute or under the setting "directory", and a
// message is a file in it.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "base/files/unique_fd.h"
#include "links/mailbox.h"

namespace links {
namespace {

namespace fs = std::filesystem;
using admintool::UniqueFd;

// Stops at the first step that fails, so true means the bytes are synced and the close reported no
// error. O_EXCL refuses a name that already exists instead of writing into it.
bool WriteDurably(int directory, const std::string& name, std::string_view bytes) {
  UniqueFd file(openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return file && file.WriteAll(bytes) && fsync(file.get()) == 0 && file.Close();
}

class Directory : public Mailbox {
 public:
  // An absolute address replaces the root: "/var/links" and "sales" give "/var/links/sales", but
  // "/mnt/in" stays "/mnt/in".
  Directory(const fs::path& root, const std::string& address) : root_(root), own_(root / address) {}

  MSGRET List(std::vector<std::string>& names) override {
    std::error_code failure;
    for (fs::directory_iterator entry(own_, failure); !failure && entry != fs::directory_iterator();
         entry.increment(failure)) {
      // Kept apart from `failure`, so a file that vanishes during the listing is skipped and does
      // not end it.
      std::error_code gone;
      if (entry->is_regular_file(gone)) names.push_back(entry->path().filename());
    }
    return failure ? MSG_BAD_ADDRESS : MSG_SUCCESS;
  }

  MSGRET Read(const std::string& name, std::string& bytes) override {
    const fs::path path = own_ / name;
    std::error_code failure;
    const uintmax_t size = fs::file_size(path, failure);
    // A failed file_size returns the largest uintmax_t, so without the first test a missing file
    // would count as too long.
    if (!failure && size > INT32_MAX) return MSG_TOO_LONG;
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (failure || !file) return MSG_CANNOT_READ;
    bytes.resize(size);
    return file.ReadExactly(bytes.data(), size) ? MSG_SUCCESS : MSG_CANNOT_READ;
  }

  MSGRET Delete(const std::string& name) override {
    // A message that is already gone counts as deleted, so a repeated call succeeds.
    return unlink((own_ / name).c_str()) == 0 || errno == ENOENT ? MSG_SUCCESS : MSG_CANNOT_DELETE;
  }

  MSGRET Deliver(const std::string& address, const std::string& name,
                 std::string_view bytes) override {
    const UniqueFd directory(open((root_ / address).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return MSG_BAD_ADDRESS;
    const std::string unfinished = name + ".part";
    // The contents are synced before the rename, which is atomic within one directory, so the
    // final name appears only with all its bytes behind it.
    if (WriteDurably(directory.get(), unfinished, bytes) &&
        renameat(directory.get(), unfinished.c_str(), directory.get(), name.c_str()) == 0) {
      // Some network file systems cannot sync a directory, and need not.
      return fsync(directory.get()) == 0 || errno == EINVAL ? MSG_SUCCESS : MSG_CANNOT_WRITE;
    }
    // A leftover part file would make the exclusive create fail again, so removing it lets a later
    // attempt succeed.
    unlinkat(directory.get(), unfinished.c_str(), 0);
    return MSG_CANNOT_WRITE;
  }

 private:
  fs::path root_;
  fs::path own_;
};

}  // namespace

const char* const kSettingNames[] = {"directory", nullptr};

std::unique_ptr<Mailbox> OpenMailbox(const std::string& address,
                                     const a_profile_rw_access& settings,
                                     a_http_msg_info* /*http*/) {
  return std::make_unique<Directory>(ReadSetting(settings, "directory"), address);
}

}  // namespace links
