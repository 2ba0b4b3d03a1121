/*
 * Resolves paths to drive numbers and drive types through mount and partition tables written by
 * the test, so the machine's own disks do not matter. The first test rewrites the mount table for
 * one directory and queries paths in, beside and outside it. The second feeds device numbers and
 * file types straight into the classification.
 */
#include "base/files/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace admintool {
namespace {

// Many names are prefixes of others, such as sdb and sdba or dm-1 and dm-10, so a mere prefix
// comparison would pick the wrong disk.
constexpr const char* kPartitions = R"(major minor  #blocks  name

   8        0  100 sda
   8        1  100 sda1
   8       16  100 sdb
   8       17  100 sdb1
   8       32  100 sdba
 253        1  100 dm-1
 253       10  100 dm-10
 259        0  100 nvme0n1
 259        1  100 nvme0n1p1
 259        2  100 nvme0n11
)";

TEST(Drives, FollowTheMountAndPartitionTables) {
  const test::TempDir dir;
  const std::string mounts = dir / "mounts";
  const std::string partitions = dir / "partitions";
  const DriveTables tables{mounts.c_str(), partitions.c_str()};
  test::WriteFile(partitions, kPartitions);
  test::WriteFile(dir / "home/f", "");
  // Shares its first letters with home but lies on the root mount, so mount points have to match
  // by whole path components.
  test::WriteFile(dir / "home2/f", "");
  const auto mount_home = [&](const std::string& device, const std::string& type = "ext4") {
    // The second entry for home covers /dev/hidden, so the later one must win. The root entry
    // comes last, which shows that the longer mount point counts, not the last line. The blank
    // inside "home " separates the fields.
    test::WriteFile(mounts, "/dev/hidden " + dir / "home" + " ext4 rw 0 0\n" +  //
                                device + " " + dir / "home " + type + " rw 0 0\n" +
                                "/dev/sda1 / ext4 rw 0 0\n");
  };

  // The upper part is the major number, the lower part the position among whole disks of that
  // major. sda, sdb and sdba give 0, 1 and 2, so sdb1 yields 1 although the minor of sdb is 16.
  const std::pair<const char*, int> drives[] = {
      {"/dev/sdb1", (8 << 16) + 1},
      {"/dev/sdba", (8 << 16) + 2},
      {"/dev/dm-1", 253 << 16},
      {"/dev/dm-10", (253 << 16) + 1},
      {"/dev/nvme0n1p1", 259 << 16},
      {"/dev/nvme0n11", (259 << 16) + 1},
      {"/dev/dm-11", -1},
      {"tmpfs", -1},
  };
  for (const auto& [device, number] : drives) {
    mount_home(device);
    EXPECT_EQ(GetPhysicalDrive(dir / "home/f", tables), number) << device;
    EXPECT_EQ(GetPhysicalDrive(dir / "home", tables), number) << device;
    EXPECT_EQ(GetPhysicalDrive(dir / "home2/f", tables), 8 << 16) << device;
  }
  EXPECT_EQ(GetPhysicalDrive(dir / "missing", tables), -1);

  mount_home("server:/export", "nfs");
  EXPECT_EQ(drive_type_prop(dir / "home/f", tables), "REMOTE");
  // A device that can be examined outweighs the file system type, so nfs does not make this one
  // remote.
  mount_home("/dev/null", "nfs");
  EXPECT_EQ(drive_type_prop(dir / "home/f", tables), "UNKNOWN");
  EXPECT_EQ(drive_type_prop(dir / "missing", tables), std::nullopt);
  test::WriteFile(mounts, "");
  EXPECT_EQ(get_drive_type_for_filename(dir / "home/f", tables), UX_DT_UNKNOWN_DRIVE);
}

TEST(Drives, TypeFollowsTheDevice) {
  const struct {
    unsigned major_number;
    unix_drive_type block, character, other;
  } cases[] = {
      {1, UX_DT_RAMDISK, UX_DT_UNKNOWN_DRIVE, UX_DT_UNKNOWN_DRIVE},
      {2, UX_DT_REMOVABLE, UX_DT_UNKNOWN_DRIVE, UX_DT_UNKNOWN_DRIVE},
      {206, UX_DT_FIXED, UX_DT_REMOVABLE, UX_DT_UNKNOWN_DRIVE},
      {11, UX_DT_CDROM, UX_DT_REMOVABLE, UX_DT_REMOVABLE},
      {19, UX_DT_FIXED, UX_DT_UNKNOWN_DRIVE, UX_DT_UNKNOWN_DRIVE},
  };
  // The same major number means different things for block and character devices. For a regular
  // file, 11 is the one number here that still gives a type.
  for (const auto& c : cases) {
    EXPECT_EQ(DriveTypeOfDevice(c.major_number, S_IFBLK), c.block) << c.major_number;
    EXPECT_EQ(DriveTypeOfDevice(c.major_number, S_IFCHR), c.character) << c.major_number;
    EXPECT_EQ(DriveTypeOfDevice(c.major_number, S_IFREG), c.other) << c.major_number;
  }
}

}  // namespace
}  // namespace admintool
