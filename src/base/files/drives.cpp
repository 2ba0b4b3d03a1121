#include "base/files/drives.h"

#include <mntent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <sstream>

#include "base/files/file_utils.h"
#include "base/paths/absolute.h"

namespace admintool {
namespace {

constexpr std::string_view kDeviceDirectory = "/dev/";
constexpr std::size_t kLargestPartitionTable = 1 << 20;
constexpr int kPartitionTableHeaderLines = 2;
constexpr int kDisksPerMajor = 65536;

// Major device numbers.
constexpr unsigned kRamDiskMajor = 1;
constexpr unsigned kFloppyMajor = 2;
constexpr auto kTapeMajors = std::to_array<unsigned>({9, 37, 206});
constexpr auto kCdromMajors =
    std::to_array<unsigned>({11, 15, 16, 17, 18, 20, 23, 24, 25, 26, 27, 28, 29, 32});

constexpr auto kRemoteFileSystems = std::to_array<std::string_view>({"nfs", "smb", "smbfs"});

template <typename List, typename Value>
bool IsAmong(const Value& value, const List& list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

struct Mount {
  std::string device;
  std::string directory;
  std::string type;
};

// "/home" holds "/home/a" but not "/home2".
bool Holds(std::string_view directory, std::string_view path) {
  if (!path.starts_with(directory)) return false;
  return directory.ends_with('/') || path.size() == directory.size() ||
         path[directory.size()] == '/';
}

std::optional<Mount> FindMount(const std::string& real_path, const char* table_path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> table(::setmntent(table_path, "r"), ::endmntent);
  if (!table) return std::nullopt;

  std::optional<Mount> deepest;
  mntent entry{};
  std::array<char, 3 * PATH_MAX> texts;  // device, directory, and type with options
  while (::getmntent_r(table.get(), &entry, texts.data(), texts.size()) != nullptr) {
    const std::string_view directory = entry.mnt_dir;
    // Of two mounts on one directory the later hides the earlier.
    if (Holds(directory, real_path) &&
        (!deepest || directory.size() >= deepest->directory.size())) {
      deepest = Mount{entry.mnt_fsname, entry.mnt_dir, entry.mnt_type};
    }
  }
  return deepest;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Partitions are numbered as in "sda1", or as in "nvme0n1p1" when the disk's name ends in a digit.
bool IsPartitionOf(std::string_view disk, std::string_view name) {
  if (disk.empty() || !name.starts_with(disk)) return false;
  const std::string_view suffix = name.substr(disk.size());
  if (!IsNumber(disk.substr(disk.size() - 1))) return IsNumber(suffix);
  return suffix.starts_with('p') && IsNumber(suffix.substr(1));
}

int FindDiskNumber(std::string_view device, const std::string& partition_table) {
  std::istringstream lines(partition_table);
  std::string line;
  for (int i = 0; i < kPartitionTableHeaderLines; ++i) std::getline(lines, line);

  std::map<int, int> disks_by_major;
  std::string disk;
  while (std::getline(lines, line)) {
    int major_number = 0;
    std::string minor_number, blocks, name;
    if (!(std::istringstream(line) >> major_number >> minor_number >> blocks >> name)) continue;
    if (IsPartitionOf(disk, name)) continue;
    disk = name;
    const int place = disks_by_major[major_number]++;
    if (device == disk || IsPartitionOf(disk, device)) return major_number * kDisksPerMajor + place;
  }
  return -1;
}

}  // namespace

int GetPhysicalDrive(ZString path, const DriveTables& tables) {
  const auto real_path = CanonicalizePath(path);
  if (!real_path) return -1;
  const auto mount = FindMount(*real_path, tables.mounts);
  if (!mount || !mount->device.starts_with(kDeviceDirectory)) return -1;
  const auto partitions = ReadFileStart(tables.partitions, kLargestPartitionTable);
  if (!partitions) return -1;
  return FindDiskNumber(mount->device.substr(kDeviceDirectory.size()), *partitions);
}

unix_drive_type DriveTypeOfDevice(unsigned major_number, unsigned mode) {
  const bool is_block = S_ISBLK(mode);
  if (IsAmong(major_number, kCdromMajors)) return is_block ? UX_DT_CDROM : UX_DT_REMOVABLE;
  if (IsAmong(major_number, kTapeMajors) && S_ISCHR(mode)) return UX_DT_REMOVABLE;
  if (!is_block) return UX_DT_UNKNOWN_DRIVE;
  if (major_number == kRamDiskMajor) return UX_DT_RAMDISK;
  return major_number == kFloppyMajor ? UX_DT_REMOVABLE : UX_DT_FIXED;
}

unix_drive_type get_drive_type_for_filename(ZString path, const DriveTables& tables) {
  const auto real_path = CanonicalizePath(path);
  if (!real_path) return UX_DT_ERROR;
  const auto mount = FindMount(*real_path, tables.mounts);
  if (!mount) return UX_DT_UNKNOWN_DRIVE;

  struct stat device {};  // a_posix_statbuf does not say which device a node stands for
  if (::stat(mount->device.c_str(), &device) != 0) {
    return IsAmong(mount->type, kRemoteFileSystems) ? UX_DT_REMOTE : UX_DT_UNKNOWN_DRIVE;
  }
  return DriveTypeOfDevice(major(device.st_rdev), device.st_mode);
}

std::optional<std::string_view> drive_type_prop(ZString path, const DriveTables& tables) {
  switch (get_drive_type_for_filename(path, tables)) {
    case UX_DT_ERROR:
      return std::nullopt;
    case UX_DT_CDROM:
      return "CD";
    case UX_DT_REMOTE:
      return "REMOTE";
    case UX_DT_REMOVABLE:
      return "REMOVABLE";
    case UX_DT_FIXED:
      return "FIXED";
    case UX_DT_RAMDISK:
      return "RAMDISK";
    case UX_DT_UNKNOWN_DRIVE:
      break;
  }
  return "UNKNOWN";
}

}  // namespace admintool
