// Download files written by one run and applied by another without a server, the checks that
// refuse stale, mismatched and cut ones, and the restartable download: kept when the download is
// cut, checked, and continued by a new run that fetches only the missing bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "application_fixture.h"
#include "base/paths/directories.h"
#include "sync/local/database/extended_state.h"

namespace admintool::sync::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Not;

// Plays downloads from an in-memory body, leaves their bytes in a file and then starts a new run
// from that file. The download-file tests write it with Create and read it with ApplyFile; the
// restart tests cut a run short with Interrupted and resume it with Continue. Both groups also
// damage a good copy one place at a time and expect a particular error text with unchanged tables.
// Load(true) begins each new run, so whatever a test sets on the owner has to be set after it.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  const int fd = _posix_open(path, O_RDONLY);
  _posix_read(fd, bytes.data(), bytes.size());
  _posix_close(fd);
  return bytes;
}

// Truncation matters to the damage cases: a shortened vector is written over a longer file, and
// without O_TRUNC the old tail would remain and undo the cut.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = _posix_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  _posix_write(fd, bytes.data(), bytes.size());
  _posix_close(fd);
}

class DownloadFileTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    path = dir.path() + "/download.dat";
  }

  // Writes the download file of `body` in a run that applies nothing.
  void Create(bool sets_generations = true) {
    SyssyncRow* sub = owner->subscriptions[0];
    owner->state._create_dnld_file = path;
    // The file starts from the time the subscription already holds, so an unchanged database
    // accepts it. SetLastDownload moves the database side afterwards to make the two disagree.
    owner->state._dnld_file.last_dnld_time = Stamp(sub->_lastDownloadTime);
    owner->state._dnld_file.next_last_dnld_time = {.date = jday(6, 1, 2030)};
    // One number for the single publication. The database starts at 0, so finding 4 there later
    // shows that applying the file stored it.
    owner->state._dnld_file._gen_num = {4};
    SyncDownloadInfo download{.thisptr = owner.get(),
                              .dnld_gen_num = sets_generations,
                              .dnld_file_extra = "from the office"};
    MemorySource source(body.bytes());
    DirectReadSyncStream strm(&source);
    owner->state._rpSyncStream = &strm;
    ASSERT_EQ(strm.Init(), 0);
    ASSERT_EQ(DownloadApplication::RunInExitFrame(download), kDownloadCommitted) << Errors();
  }

  // A new run that applies the file: 0 for a refusal, else the frame's status.
  int ApplyFile() {
    Load(true);
    DownloadFiles files(*owner);
    if (files.SyncReadDnldFilePubs(path.c_str()) != 0) return 0;
    // Kept in the fixture rather than on the stack, so the order handed to SetOrder still exists
    // after this function returns.
    dummy = std::make_unique<TableSortDummy>(1, info->GetArticleCnt());
    EXPECT_TRUE(info->FillTableSorter(dummy.get(), owner->subscriptions[0], 0));
    owner->SetOrder(*dummy);
    return files.applyFileBasedDownload(*dummy, SyncDownloadInfo{.insert_width = 3});
  }

  // Commits the date so that the Load in a later ApplyFile or Create finds it. The bit_cast
  // compiles only while datetime and SQLDATETIME have the same size.
  void SetLastDownload(uint16_t year) {
    const auto time = std::bit_cast<SQLDATETIME>(datetime{.year = year, .day = 1});
    ASSERT_TRUE(info->UpdateLastDownloadTime(owner->subscriptions[0], &time));
    ASSERT_TRUE(info->Commit(false));
  }

  static a_timestamp Stamp(const SQLDATETIME& time) {
    return timetotimestamp(std::bit_cast<datetime>(time));
  }

  admintool::test::TempDir dir;
  std::string path;
  std::unique_ptr<TableSortDummy> dummy;
};

// The child row's long value must survive the trip through the file. Rows prints it by length:
// "10:2:5000" is id 10, parent 2 and 5,000 characters, next to the existing row 100, whose value
// has 8.
TEST_F(DownloadFileTest, AFileWrittenByOneRunAppliesInAnotherWithoutServer) {
  body.Parent(2, "two").End().Child(10, 2, std::string(5'000, 'f')).End();
  Create();
  EXPECT_EQ(Rows("parent"), "1:kept");  // only copied
  ASSERT_EQ(ApplyFile(), 1) << Errors();
  EXPECT_EQ(info->GetSyncDB()->FilteringDepth(), 0u);
  EXPECT_EQ(Rows("parent"), "1:kept,2:two");
  EXPECT_EQ(Rows("child"), "10:2:5000,100:1:8");
  EXPECT_EQ(owner->state._dnld_file.user_extra, "from the office");
  EXPECT_EQ(owner->state._dnld_file._gen_num, std::vector<int32_t>{4});
  EXPECT_EQ(owner->state._dnld_file.next_last_dnld_time.date, jday(6, 1, 2030));
  // Starts another run, so that the number checked comes from what the previous run stored and not
  // from the state it was working with.
  Load(true);
  EXPECT_EQ(owner->subscriptions[0]->_generationNum, 4);
}

// The body is well formed and only the end hook fails, so the run returns 1. The stream is set up
// by hand because Create asserts a committed download.
TEST_F(DownloadFileTest, AFailedCreationLeavesNoFile) {
  body.Parent(2, "two").End().End();
  owner->failing_hook = "sp_hook_dbtvsync_download_end";
  owner->state._create_dnld_file = path;
  MemorySource source(body.bytes());
  DirectReadSyncStream strm(&source);
  owner->state._rpSyncStream = &strm;
  ASSERT_EQ(strm.Init(), 0);
  SyncDownloadInfo download{.thisptr = owner.get()};
  EXPECT_EQ(DownloadApplication::RunInExitFrame(download), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// One way to spoil a good file: change edits a copy of its bytes in place, and error is a part of
// the message the refusal must give. std::function lets a case capture the good bytes or the body
// to work out where to cut. Both damage tests use it.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  const char* error;
};

// Goes from the file to the database to the owner: first damaged bytes, then a good file against a
// changed download time, then a generation mismatch, and last an owner that declines. Each stage
// leaves the state that the next one starts from.
TEST_F(DownloadFileTest, MismatchedCutAndStaleFilesAreRefusedBeforeAnyRow) {
  body.Parent(2, "two").End().End();
  Create();
  const std::vector<uint8_t> good = ReadFile(path);
  // signature 4, version 2, list length 4, "pub", flags at 13, character set at 17, precision at
  // 21, table count at 23, "parent" from 27, its column count at 33, its first column at 35.
  const Damage damages[] = {
      {"signature", [](auto& b) { b[0] ^= 1; }, "not a download file"},
      {"version 2", [](auto& b) { b[4] = 2; }, "written by a newer version"},
      {"flag bit 0", [](auto& b) { b[13] |= 1; }, "flags that this version does not know"},
      {"character set", [](auto& b) { b[17] ^= 0x10; }, "but the database has"},
      {"timestamp precision", [](auto& b) { b[21] ^= 1; }, "digits of a second"},
      {"table count", [](auto& b) { b[23] = 3; }, "names 3 tables"},
      {"table name", [](auto& b) { b[27] = 'q'; }, ""},
      {"column count", [](auto& b) { b[33] = 9; }, "gives 9 columns"},
      {"key column", [](auto& b) { b[35] &= ~0x40; }, "belongs to the primary key"},
      {"nullable", [](auto& b) { b[35] |= 0x80; }, "does not allow NULL"},
      {"domain", [](auto& b) { b[35] ^= 1; }, "another type"},
      {"list length beyond the file", [](auto& b) { b[9] = 0x7F; }, "ends early"},
      {"cut in the header", [](auto& b) { b.resize(40); }, "ends early"},
      {"cut after the times", [&](auto& b) { b.resize(good.size() - body.bytes().size()); },
       "cannot be read"},
      {"cut in the rows", [](auto& b) { b.resize(b.size() - 3); }, "cannot be read"},
  };
  // Numbers in the file are little-endian, so one byte is enough to spoil a field. Setting b[9],
  // the top byte of the list length at 6 to 9, to 0x7F claims over two billion bytes. Even the
  // case that loses just the last three bytes must leave the parent table as it was.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<uint8_t> bytes = good;
    damage.change(bytes);
    WriteFile(path, bytes);
    // Without clearing, a message from an earlier case could satisfy this one: two neighbouring
    // cases both expect "ends early".
    errors.Clear();
    EXPECT_EQ(ApplyFile(), 0);
    EXPECT_THAT(Errors(), HasSubstr(damage.error));
    EXPECT_EQ(Rows("parent"), "1:kept");
  }

  // Puts the undamaged file back, so the date set below is the only thing left to refuse.
  WriteFile(path, good);
  errors.Clear();
  SetLastDownload(2031);
  EXPECT_EQ(ApplyFile(), 0);
  EXPECT_THAT(Errors(), HasSubstr("after the download file's time"));
  // Moves the date back before the next file is made. Create copies it from the reloaded
  // subscription, so the time check passes and the generation check is reached.
  SetLastDownload(1990);

  Load(true);
  // The file still carries generation 4, but it is created without dnld_gen_num, and the
  // database's 0 is now a mismatch. The same numbers were accepted in the first test, where the
  // flag was set.
  Create(false);
  errors.Clear();
  EXPECT_EQ(ApplyFile(), 0);
  EXPECT_THAT(Errors(), HasSubstr("has generation number 4 for publication pub, but the database "
                                  "has 0"));

  errors.Clear();
  Load(true);
  // Takes the steps of ApplyFile one by one to tell the checks apart: the publications and the
  // header must pass with 0, and only the owner's answer may stop the run. The flag is set after
  // Load, on the owner of the new run.
  owner->apply_file = false;
  DownloadFiles files(*owner);
  owner->state._read_dnld_file = true;
  ASSERT_EQ(files.SyncReadDnldFilePubs(path.c_str()), 0);
  dummy = std::make_unique<TableSortDummy>(1, info->GetArticleCnt());
  ASSERT_TRUE(info->FillTableSorter(dummy.get(), owner->subscriptions[0], 0));
  ASSERT_EQ(files.syncVerifyDnldFileHdr(*dummy), 0) << Errors();
  // Despite the name, 1 accompanies the refusal here.
  EXPECT_EQ(files.isOkToApplyDnldFile(), 1);
  EXPECT_THAT(Errors(), HasSubstr("refused the download file"));
  // The test stops before applyFileBasedDownload, so it closes the file itself.
  files.closeDnldFile();
  EXPECT_EQ(Rows("parent"), "1:kept");
}

// ---- The restartable download ----

class RestartTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    // The first table ends here and its size is noted before the second is added, which gives a
    // cut exactly between two tables. DeleteAll explains why the finished download leaves neither
    // parent 1 nor child 100.
    body.DeleteAll().Parent(2, "two").Parent(3, "three").End();
    boundary = body.bytes().size();
    body.Child(10, 2, std::string(40'000, 'r')).Child(11, 3, "short").End();
  }

  // A run whose buffered download is cut after `cut` bytes: it keeps them and fails with 1.
  std::string Interrupted(size_t cut) {
    // Recognizable values for the saved connection state; the continuing test expects to find
    // chunk 3 and 40 bytes again in the new run.
    owner->restart_chunk = 3;
    owner->restart_bytes = 40;
    MemorySource source(body.bytes(), cut);
    BufferedSyncStream strm(&source, *owner, nullptr, 1'000);
    EXPECT_EQ(Apply(strm), 1) << Errors();
    EXPECT_THAT(Errors(), HasSubstr("ended early"));
    EXPECT_TRUE(owner->state._download_to_continue);
    std::string kept;
    // The path of the kept file is read back through the state stored for user u1, the same way a
    // later run has to find it.
    EXPECT_TRUE(info->GetRestartableDnldState("u1", kept));
    return kept;
  }

  // A new run that continues it: the rest of the download comes from a response of the missing
  // bytes only.
  int Continue(size_t cut, size_t* fetched, std::optional<size_t> cut_again = {}) {
    // Returns 0 when the kept file is refused, leaving fetched untouched, and otherwise the status
    // of the applied download. The table order must be filled before prepareContinueDownload, and
    // _continue_download is set before allocSyncStrm chooses the stream.
    Load(true);
    DownloadFiles files(*owner);
    dummy = std::make_unique<TableSortDummy>(1, info->GetArticleCnt());
    EXPECT_TRUE(info->FillTableSorter(dummy.get(), owner->subscriptions[0], 0));
    if (files.prepareContinueDownload(*dummy) == 0) return 0;
    owner->state._continue_download = true;
    owner->SetOrder(*dummy);
    // Holds the body from cut onwards, so its position counts missing bytes alone. cut_again is
    // also measured from there: with cut 100, a cut_again of 20,000 stops at byte 20,100 of the
    // body.
    MemorySource rest(std::vector<uint8_t>(body.bytes().begin() + cut, body.bytes().end()),
                      cut_again);
    DownloadApplication application(*owner);
    std::unique_ptr<RPInputSyncStream> strm = application.allocSyncStrm(&rest, 0);
    const int code = Apply(*strm);
    *fetched = rest.position();
    // After a second cut the kept file and its stored name must stay, because a third run needs
    // them.
    if (!cut_again) files.removeRestartableDnldState();
    return code;
  }

  std::unique_ptr<TableSortDummy> dummy;
  size_t boundary = 0;
  admintool::test::TempDir dir;
};

TEST_F(RestartTest, ACutDownloadIsContinuedByANewRunWithOnlyTheMissingBytes) {
  const size_t size = body.bytes().size();
  // Inside a row, inside a long value's pieces, and where the first table ends.
  for (const size_t cut : {size_t{9}, size / 2, boundary}) {
    SCOPED_TRACE(cut);
    Load(true);
    const std::string kept = Interrupted(cut);
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(std::filesystem::path(kept).filename().string().substr(0, 2), "_T");
    EXPECT_EQ(Rows("parent"), "1:kept");

    size_t fetched = 0;
    ASSERT_EQ(Continue(cut, &fetched), kDownloadCommitted) << Errors();
    EXPECT_EQ(fetched, size - cut);
    EXPECT_EQ(owner->state._reconnectResp.size(), 3u);
    EXPECT_EQ(owner->state._reconnectResp[0].next_chunk, 3u);
    EXPECT_EQ(owner->state._reconnectResp[0].bytes_received, 40);
    EXPECT_TRUE(owner->state._reconnectResp[2].always_call);
    EXPECT_EQ(Rows("parent"), "2:two,3:three");
    EXPECT_EQ(Rows("child"), "10:2:40000,11:3:5");
    EXPECT_FALSE(std::filesystem::exists(kept));
    // Restores the starting rows for the next cut, which expects "1:kept" after its interruption
    // and would otherwise find the rows just downloaded.
    sql.Run("DELETE FROM DBA.child");
    sql.Run("DELETE FROM DBA.parent");
    sql.Run("INSERT INTO DBA.parent VALUES (1, 'kept')");
    sql.Run("INSERT INTO DBA.child VALUES (100, 1, 'old memo')");
    sql.Run("COMMIT");
  }
}

TEST_F(RestartTest, AContinuedDownloadCutAgainGrowsItsFileAndAThirdRunCompletesIt) {
  const size_t size = body.bytes().size();
  const std::string kept = Interrupted(100);
  const auto first = std::filesystem::file_size(kept);
  size_t fetched = 0;
  EXPECT_EQ(Continue(100, &fetched, 20'000), 1) << Errors();
  EXPECT_THAT(messages.text(), HasSubstr("Adding the newly received bytes"));
  // The file grows by exactly the 20,000 bytes that arrived, so the third run has 100 + 20,000 =
  // 20,100 and fetches the rest of the body.
  EXPECT_EQ(std::filesystem::file_size(kept), first + 20'000);
  EXPECT_EQ(Rows("parent"), "1:kept");
  _posix_close(owner->state._restart_finfo.fhdl);  // as the run's end does
  ASSERT_EQ(Continue(20'100, &fetched), kDownloadCommitted) << Errors();
  EXPECT_EQ(fetched, size - 20'100);
  EXPECT_EQ(Rows("parent"), "2:two,3:three");
  EXPECT_EQ(Rows("child"), "10:2:40000,11:3:5");
}

TEST_F(RestartTest, DamagedOrForeignRestartableFilesAreRefusedAndDeleted) {
  const std::string kept = Interrupted(200);
  const std::vector<uint8_t> good = ReadFile(kept);
  // signature 4, version 2 at 4, reserved 4, update flag at 10, header size at 11, list length at
  // 15, "pub" from 19, script version length at 22, "v1" from 24.
  const Damage damages[] = {
      {"signature", [](auto& b) { b[1] ^= 4; }, "is not a restartable download file"},
      {"version 4", [](auto& b) { b[4] = 4; }, "written by a newer version"},
      {"update cut", [](auto& b) { b[10] = 1; }, "was cut while it was being written"},
      {"publications", [](auto& b) { b[19] = 'q'; }, "belongs to other publications"},
      {"script version", [](auto& b) { b[25] = '2'; }, "another script version"},
      {"header size beyond the file", [](auto& b) { b[14] = 0x40; }, "ends early"},
      {"ends inside the header", [](auto& b) { b.resize(30); }, "ends early"},
      {"too many pending responses",
       [](auto& b) {
         // Walks back from the end of the header: 6 bytes, then three pending responses of 6 bytes
         // each, then one more, 25 in all, to the byte with their count. It then claims 33
         // responses where three are stored.
         const uint32_t header = LoadLittle<uint32_t>(&b[11]);
         b[header - 6 - 3 * 6 - 1] = 33;
       },
       "ends early"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<uint8_t> bytes = good;
    damage.change(bytes);
    WriteFile(kept, bytes);
    // A refusal removes both the file and its stored name, so each case has to put back both.
    ASSERT_TRUE(info->SetRestartableDnldState("u1", kept.c_str()));
    errors.Clear();
    size_t fetched = 0;
    EXPECT_EQ(Continue(200, &fetched), 0);
    EXPECT_THAT(Errors(), HasSubstr(damage.error));
    EXPECT_FALSE(std::filesystem::exists(kept));
    std::string none;
    EXPECT_FALSE(info->GetRestartableDnldState("u1", none));
  }

  // Version 2 is read with the same layout.
  std::vector<uint8_t> older = good;
  older[4] = 2;
  WriteFile(kept, older);
  ASSERT_TRUE(info->SetRestartableDnldState("u1", kept.c_str()));
  size_t fetched = 0;
  EXPECT_EQ(Continue(200, &fetched), kDownloadCommitted) << Errors();
}

// Other refusals delete the kept file, so a stored name that climbs out of the temporary directory
// could delete something unrelated. Here the state is dropped but the file must survive.
TEST_F(RestartTest, AStoredNameThatLeavesTheTemporaryDirectoryCountsAsNoFile) {
  const std::string outside = dir.path() + "/precious";
  WriteFile(outside, {1, 2, 3});
  const std::string relative = std::filesystem::relative(outside, UTGetTempDirOrDefault()).string();
  // Without a separator the name would lie directly in the temporary directory and the test would
  // prove nothing.
  ASSERT_NE(relative.find('/'), std::string::npos);
  ASSERT_TRUE(info->GetSyncDB()->SetUserExtendedState("u1", ("df=" + relative).c_str()));
  ASSERT_TRUE(info->GetSyncDB()->Commit());
  errors.Clear();
  size_t fetched = 0;
  EXPECT_EQ(Continue(0, &fetched), 0);
  EXPECT_THAT(Errors(), HasSubstr("has no download to continue"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_EQ(sql.Value("SELECT STRING(extended_state) FROM SYS.SYSSYNC WHERE site_name = 'u1' AND "
                      "publication_id IS NULL"),
            "");
}

TEST_F(RestartTest, AnUnsentUploadForbidsContinuing) {
  const std::string kept = Interrupted(200);
  Load(true);
  // The kept file is good, and this flag alone causes the refusal. It has to be set between Load
  // and prepareContinueDownload, where Continue leaves no room for it.
  owner->upload_empty = false;
  DownloadFiles files(*owner);
  TableSortDummy fileOrder(1, info->GetArticleCnt());
  ASSERT_TRUE(info->FillTableSorter(&fileOrder, owner->subscriptions[0], 0));
  EXPECT_EQ(files.prepareContinueDownload(fileOrder), 0);
  EXPECT_THAT(Errors(), HasSubstr("while changes wait to be uploaded"));
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace admintool::sync::test
