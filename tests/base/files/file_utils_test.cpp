/*
 * Exercises the file helpers on small temporary trees: existence checks, directory creation, free
 * space, whole-file reading and mapping, and recognition of 32-bit and 64-bit programs. Each test
 * builds its own directory and also covers the refusals, with errno where callers can tell the
 * causes apart.
 */
#include "base/files/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/bytes.h"
#include "base/files/bitness.h"
#include "base/files/memory_map.h"
#include "base/files/posix_io.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FileUtils, ExistenceHasThreeMeanings) {
  const TempDir dir;
  WriteFile(dir / "secret", "");
  _posix_chmod(dir / "secret", 0);
  std::filesystem::create_symlink("nowhere", dir / "dangling");
  // Mode 0 does not stop root from reading, so the checks need a user without privileges.
  const test::Unprivileged user(dir.path());

  // FileExists needs read permission and accepts directories, PathExists follows links, and
  // NameIsTaken sees the link itself even when it leads nowhere.
  EXPECT_FALSE(FileExists(dir / "secret"));
  EXPECT_TRUE(PathExists(dir / "secret"));
  EXPECT_FALSE(PathExists(dir / "dangling"));
  EXPECT_TRUE(NameIsTaken(dir / "dangling"));
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_FALSE(IsReadableFile(dir.path()));
}

TEST(FileUtils, RawDevicesAreCharacterDevicesAndPipes) {
  const TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_TRUE(IsRawDevice(dir / "pipe"));
  EXPECT_TRUE(IsRawDevice("/dev/null"));
  EXPECT_FALSE(IsRawDevice(dir.path()));
  EXPECT_FALSE(IsRawDevice(dir / "missing"));
}

TEST(FileUtils, CreateDirMakesTheParents) {
  const TempDir dir;
  // Doubled and trailing slashes must not produce empty components.
  EXPECT_EQ(CreateDir(dir / "a//b/c/"), 0);
  EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
  // An existing directory is an error here, not a success, so callers have to expect EEXIST.
  EXPECT_EQ(CreateDir(dir / "a/b"), -1);
  EXPECT_EQ(errno, EEXIST);
  WriteFile(dir / "file", "");
  EXPECT_EQ(CreateDir(dir / "file/x/y"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(CreateDir(""), -1);
}

TEST(FileUtils, DiskFreeSpace) {
  const TempDir dir;
  const auto space = DiskFreeSpace(dir.path());
  ASSERT_TRUE(space);
  // The capacity is stable enough to compare exactly; free space can change between two calls, so
  // it only gets bounds.
  EXPECT_EQ(space->total_bytes, std::filesystem::space(dir.path()).capacity);
  EXPECT_GT(space->free_bytes, 0U);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_FALSE(DiskFreeSpace(dir / "missing"));
  EXPECT_FALSE(DiskFreeSpace(nullptr));
}

TEST(FileUtils, ReadingAndMappingWholeFiles) {
  const TempDir dir;
  // The sizes cover an empty file, which mmap itself refuses, exact multiples of 4096 and a
  // partial last page.
  for (const size_t size : {0, 1, 4096, 8192, 10'001}) {
    // Different halves reveal misplaced data: 10,001 bytes become 5000 times a and 5001 times b.
    const std::string contents = std::string(size / 2, 'a') + std::string(size - size / 2, 'b');
    WriteFile(dir / "f", contents);
    EXPECT_EQ(ReadFileStart(dir / "f", SIZE_MAX), contents);
    EXPECT_EQ(ReadFileStart(dir / "f", 6000), contents.substr(0, 6000));
    EXPECT_EQ(AsText(MappedFile::Open(dir / "f").value().bytes()), contents);
  }
  // A directory can be opened for reading, but reading from it fails, so a successful open is not
  // enough.
  for (const std::string& unreadable : {dir.path(), dir / "missing"}) {
    EXPECT_FALSE(ReadFileStart(unreadable, 10));
    EXPECT_FALSE(MappedFile::Open(unreadable));
  }
}

TEST(FileUtils, Bitness) {
  const TempDir dir;
  const auto bitness = [&](std::string start, size_t size) {
    // Pads with zero bytes up to the size. The fifth byte of an ELF file gives the class, 1 for 32
    // and 2 for 64 bits, and 52 bytes is the length of the 32-bit header, so 51 is one too short.
    start.resize(size);
    WriteFile(dir / "f", start);
    return UTFileBitnessInfo(dir / "f").getBitness();
  };
  EXPECT_EQ(UTFileBitnessInfo("/proc/self/exe").getBitness(), 64);
  EXPECT_EQ(bitness("\177ELF\1", 52), 32);
  EXPECT_EQ(bitness("\177ELF\2", 51), 0);
  EXPECT_EQ(bitness("\177ELF\3", 52), 0);
  EXPECT_EQ(bitness("text\2", 52), 0);
  EXPECT_EQ(UTFileBitnessInfo(dir / "missing").getBitness(), 0);
}

}  // namespace
}  // namespace admintool
