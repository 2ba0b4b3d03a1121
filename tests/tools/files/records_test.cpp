// What the example programs cannot reach: unusual records, and a lack of memory.
#include <admintool/files.h>
#include <gmock/gmock.h>

#include <array>
#include <cstring>

#include "storage/file/file_ops.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/sample_file.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Offers a sample file and a request for its log name. Nothing is on disk until a test calls
// Write, so the definition can be altered first. errors, path and log come before info because its
// initialiser takes their addresses.
class FileRecords : public test::LibraryTest {
 protected:
  test::TempDir dir;
  const std::string path = dir / "a.db";
  test::SampleFile file;
  test::MessageRecorder errors;
  char log[100] = "untouched";
  a_log_file_info info{.version = ADMINTOOL_VERSION,
                       .errorrtn = errors.callback(),
                       .dbname = path.c_str(),
                       .logname = log,
                       .logname_size = sizeof log};
  a_log_file_info_reserved_struct more{.signature = LOG_FILE_INFO_RESERVED_SIGNATURE,
                                       .version = LOG_FILE_INFO_RESERVED_VERSION_1,
                                       .min_store_version = STORE_VER_12};
};

TEST_F(FileRecords, TheCallerChoosesTheOldestStore) {
  file.definition().SetCapabilities({capability::kChecksums, capability::kStore11});
  file.Write(path);
  // The extra block asks for store version 12 at least, so a file of store 11 is refused.
  info.reserved = &more;
  EXPECT_EQ(DBLogFileInfo(&info), 1);
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("not supported here")));

  // Without its signature the block is ignored: the default minimum applies, store 11 passes, and
  // db_page_size stays 0 because nothing is written back.
  more.signature = 0;
  EXPECT_EQ(DBLogFileInfo(&info), 0);
  EXPECT_EQ(more.db_page_size, 0u);

  // Store 9 is too old even for the default.
  file.definition().SetCapabilities({capability::kStore9});
  file.Write(path);
  EXPECT_EQ(DBLogFileInfo(&info), 1);
}

TEST_F(FileRecords, BuffersAreFilledOnlyWithWhatFitsWhole) {
  file.Write(path);
  std::array<uint8_t, 16> bits{};
  more.cap_bits_buffer = bits.data();
  // Both buffers are one byte short: 15 of 16 for the bits, and the name's length without its
  // terminating null. The call succeeds all the same, but leaves the bits at zero and the name
  // empty, not cut off.
  more.cap_bits_len = 15;
  info.reserved = &more;
  info.logname_size = (dir / "a.log").size();
  EXPECT_EQ(DBLogFileInfo(&info), 0);
  EXPECT_STREQ(log, "");
  EXPECT_THAT(bits, testing::Each(0));

  ++more.cap_bits_len;
  ++info.logname_size;
  EXPECT_EQ(DBLogFileInfo(&info), 0);
  EXPECT_EQ(log, dir / "a.log");
  EXPECT_THAT(bits, ElementsAre(0, 0, 0, 0, 2, 0, 1, 0, 0xC1, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(FileRecords, TheNameOfALogIsLeftAlone) {
  test::SampleFile({.file_no = kLogFile}).Write(path);
  EXPECT_EQ(DBLogFileInfo(&info), 0);
  EXPECT_EQ(std::string(info.dbname), dir / "a.db");
  // For a file that is itself a log, the name reported is its own path.
  EXPECT_EQ(log, path);
}

TEST_F(FileRecords, MissingNamesFailQuietlyOrWithAReport) {
  a_offset_info offsets;
  // These two fail without a message; the three record calls below return 3 with one message each.
  EXPECT_EQ(IsDBLogFile(nullptr, errors.callback()), -1);
  EXPECT_FALSE(GetDBOffsetInfo(path.c_str(), &offsets, errors.callback()));
  EXPECT_EQ(errors.text(), "");

  a_db_version_info created{.version = ADMINTOOL_VERSION, .errorrtn = errors.callback()};
  const a_change_log change{.version = ADMINTOOL_VERSION, .errorrtn = errors.callback()};
  const an_erase_db erase{.version = ADMINTOOL_VERSION, .errorrtn = errors.callback()};
  EXPECT_EQ(DBCreatedVersion(&created), 3);
  EXPECT_EQ(DBChangeLogName(&change), 3);
  EXPECT_EQ(DBErase(&erase), 3);
  EXPECT_EQ(errors.messages().size(), 3u);
}

TEST_F(FileRecords, ALackOfMemoryAnywhereInAChangeLeavesASoundFile) {
  // The new name has 28 characters, too many for the usual inner buffer of std::string, so copying
  // it allocates.
  const a_change_log change{.version = ADMINTOOL_VERSION,
                            .dbname = path.c_str(),
                            .logname = "a name that needs memory.log",
                            .change_logname = 1};
  bool fired = true;
  // Fails the first allocation, then the second, and so on, until a run no longer reaches the nth.
  // Each round starts from a fresh file with known permissions.
  for (long nth = 1; fired; ++nth) {
    std::remove(path.c_str());
    file.Write(path);
    chmod(path.c_str(), 0640);
    short result;
    {
      const test::AllocationFault fault(nth);
      result = DBChangeLogName(&change);
      fired = fault.fired();
    }
    // A fault may be survived, so 0 is always allowed, but 4 only if an allocation really failed.
    ASSERT_TRUE(result == 0 || (fired && result == 4)) << nth << ": " << result;
    ASSERT_EQ(DBLogFileInfo(&info), 0);
    const bool changed = log == dir / change.logname;
    // The file must name either the new log or, only after a failure, the old one. A failure that
    // comes after the change is therefore accepted.
    ASSERT_TRUE(changed || (result != 0 && log == dir / "a.log")) << nth;
    // A changed file ends up read-only, 0440; an unchanged one must have its 0640 back.
    ASSERT_EQ(GetFilePerms(path) & 0777, changed ? 0440u : 0640u) << nth;
  }
}

}  // namespace
}  // namespace admintool
