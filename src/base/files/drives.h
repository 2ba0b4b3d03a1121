// Which device holds a file, and of what kind it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text/zstring.h"

namespace admintool {

enum unix_drive_type {
  UX_DT_ERROR = 0,
  UX_DT_UNKNOWN_DRIVE = 1,
  UX_DT_CDROM = 2,
  UX_DT_REMOTE = 3,
  UX_DT_REMOVABLE = 4,
  UX_DT_FIXED = 5,
  UX_DT_RAMDISK = 6,
};

// Where the system describes its mounts and its disks.
struct DriveTables {
  const char* mounts = "/etc/mtab";
  const char* partitions = "/proc/partitions";
};

// A number that is the same for all files on one disk: its major device number times 65536 plus
// its place among the disks of that major number. -1 when the file is on no listed disk.
int GetPhysicalDrive(ZString path, const DriveTables& tables = {});

// UX_DT_ERROR when the path cannot be resolved.
unix_drive_type get_drive_type_for_filename(ZString path, const DriveTables& tables = {});

// The drive type as a word, such as "FIXED"; nothing for UX_DT_ERROR.
std::optional<std::string_view> drive_type_prop(ZString path, const DriveTables& tables = {});

// The drive type of a device with this major number and this file type (the S_IFMT bits of `mode`).
unix_drive_type DriveTypeOfDevice(unsigned major_number, unsigned mode);

}  // namespace admintool
