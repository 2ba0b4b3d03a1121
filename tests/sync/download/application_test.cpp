// Downloads applied to a real database through the download application: every record kind in
// one transaction, the failures that roll it all back, the integrity repair, and cut or damaged
// downloads through each of the four streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "application_fixture.h"

namespace admintool::sync::test {
namespace {

using ::testing::ElementsAre;

// What Rows returns for the rows of SetUp. A download that failed must leave both tables exactly
// so.
constexpr const char* kUnchangedParent = "1:kept";
// Child 100 of parent 1; "old memo" has 8 characters.
constexpr const char* kUnchangedChild = "100:1:8";

TEST_F(ApplicationTest, EveryRecordKindCommitsAsOneTransaction) {
  definitions.verbosity.min = true;
  // The tables come in the order of the publication, parent first, and End moves on to the next
  // one.
  body.Noop()
      .Parent(2, "two")
      .Parent(3, "three")
      .Delete(3, body.parent_bytes)  // waits behind the upsert in the batch
      .Delete(99, body.parent_bytes)
      .Parent(1, "renamed")
      .End();
  // 70,000 is more than 16 bits can count: a length cut to 16 bits would show as 4464 in the rows
  // below.
  body.DeleteAll().Child(10, 2, std::string(70'000, 'm')).Noop().Child(11, {}, {}).End();
  ASSERT_EQ(Apply(body.bytes()), kDownloadCommitted) << Errors();

  EXPECT_EQ(Rows("parent"), "1:renamed,2:two");
  EXPECT_EQ(Rows("child"), "10:2:70000,11::");
  EXPECT_THAT(owner->statuses, ElementsAre(kStatusDownloadStarts, kStatusDownloadEnds));
  // Parents 2, 3 and 1, then children 10 and 11. Parent 3 counts although it is deleted again.
  EXPECT_EQ(owner->end.upsert_rows, 5u);
  EXPECT_EQ(owner->end.delete_rows, 2u);  // parent 3 and the old child
  // The hooks of a table enclose its rows, and those of the download enclose the tables. The
  // delete of parent 99 found no row, so it is missing from the count and has a message instead.
  EXPECT_THAT(owner->hooks,
              ElementsAre("sp_hook_dbtvsync_download_begin",
                          "sp_hook_dbtvsync_download_table_begin table name=parent",
                          "sp_hook_dbtvsync_download_table_end table name=parent upsert count=3 "
                          "delete count=1",
                          "sp_hook_dbtvsync_download_table_begin table name=child",
                          "sp_hook_dbtvsync_download_table_end table name=child upsert count=2 "
                          "delete count=1",
                          "sp_hook_dbtvsync_download_end"));
  EXPECT_THAT(messages.text(), HasSubstr("1 rows to be deleted from table parent were not there."));
  EXPECT_THAT(messages.text(), HasSubstr("The download was applied and committed."));
  // The indicator counts tables, not rows: two tables, and both are done.
  EXPECT_EQ(owner->progress.range, 2u);
  EXPECT_EQ(owner->progress.position, 2u);
  EXPECT_EQ(owner->pending.asked, 0);  // no conflict check outside a download-only run
}

TEST_F(ApplicationTest, RowVerbosityShowsEveryRowAndTheCountsOfEachTable) {
  definitions.verbosity.rowVal = definitions.verbosity.rowCnt = true;
  // Child 100 still refers to parent 1 at this point and goes only with the DeleteAll of the
  // second table. The commit therefore shows that a reference may be broken in between, as long as
  // it is mended by the end.
  body.Parent(2, "two").Delete(1, body.parent_bytes).End();
  body.DeleteAll().Child(10, 2, std::string(300, 'v')).End();
  ASSERT_EQ(Apply(body.bytes()), kDownloadCommitted) << Errors();
  EXPECT_THAT(logs.text(), HasSubstr("Inserting or updating a row:"));
  EXPECT_THAT(logs.text(), HasSubstr("Deleting a row:"));
  EXPECT_THAT(messages.text(), HasSubstr("1 rows inserted or updated in table parent."));
  EXPECT_THAT(messages.text(), HasSubstr("1 rows deleted from table child."));
  EXPECT_THAT(messages.text(), HasSubstr("Deleting every row of table child."));
}

TEST(DownloadKeyInfo, ATableCarriesItsIdAsAPackedNumber) {
  Article table;
  table._tid = 300;
  table._pkColCnt = 2;
  table._pkBitCnt = 3;
  table._byteCnt = 4;
  DnLdPKInfo key;
  DownloadApplication::createDnLdPkInfo(table, key);
  EXPECT_EQ(key.pkColCnt, 2u);
  EXPECT_EQ(key.pkBitCnt, 3u);
  EXPECT_EQ(key.bitByteCnt, 4u);
  // The id is stored in groups of 7 bits, the lowest first, with the high bit set while more
  // follow. 300 = 2 * 128 + 44, so the bytes are 44 + 0x80 = 0xAC and then 0x02.
  ASSERT_EQ(key.prefixLen, 2u);
  EXPECT_EQ(key.prefix[0], 0xAC);
  EXPECT_EQ(key.prefix[1], 0x02);
}

TEST_F(ApplicationTest, TablesWithOnlyTheirEndApplyNothing) {
  body.End().End();
  ASSERT_EQ(Apply(body.bytes()), kDownloadCommitted) << Errors();
  EXPECT_EQ(Rows("parent"), kUnchangedParent);
  EXPECT_EQ(owner->end.upsert_rows, 0u);
  EXPECT_EQ(owner->end.delete_rows, 0u);
  // Entry 2 is the end hook of the parent table, after the begin hooks of the download and the
  // table. A table without rows still gets its hooks.
  EXPECT_THAT(owner->hooks[2], HasSubstr("upsert count=0 delete count=0"));
}

struct Failure {
  const char* name;
  // Runs on a fresh body and owner, just before the download.
  std::function<void(Body&, Owner&)> prepare;
  int code;
  // A part of the error text; an empty one leaves the text unchecked.
  const char* error;
};

TEST_F(ApplicationTest, EveryFailureRollsBackWhatWasApplied) {
  // Most cases apply parent 2 first, so there is something to roll back. The codes tell the causes
  // apart: 8 for an unknown opcode, 6 for a download that is cut or cannot be read, 1 for a failed
  // hook or a pending upload, 5 for a stop. The row too wide has 300 characters for a name of at
  // most 20.
  const Failure failures[] = {
      {"unknown opcode", [](Body& b, Owner&) { b.Parent(2, "two").Op(7); }, 8, "cannot be read"},
      {"cut inside a row", [](Body& b, Owner&) { b.Parent(2, "two").Op(kOpUpsert).Op(0x80); }, 6,
       "The download cannot be read."},
      {"cut before the second table", [](Body& b, Owner&) { b.Parent(2, "two").End(); }, 6,
       "The download cannot be read."},
      {"begin hook fails",
       [](Body& b, Owner& o) {
         b.Parent(2, "two").End().End();
         o.failing_hook = "sp_hook_dbtvsync_download_begin";
       },
       1, ""},
      {"table end hook fails",
       [](Body& b, Owner& o) {
         // The download itself is complete here, so the hook is the only thing that can fail, and
         // it does so after the row was read.
         b.Parent(2, "two").End().End();
         o.failing_hook = "sp_hook_dbtvsync_download_table_end";
       },
       1, ""},
      {"end hook fails",
       [](Body& b, Owner& o) {
         b.Parent(2, "two").End().End();
         o.failing_hook = "sp_hook_dbtvsync_download_end";
       },
       1, ""},
      {"pending upload of the key",
       [](Body& b, Owner& o) {
         b.Parent(2, "two").End().End();
         // Pending uploads are looked up only in a download-only run; without this the setting
         // below would have no effect.
         o.state._downloadOnly = true;
         o.pending.everything = true;
       },
       1, "has a change that waits to be uploaded"},
      {"stop asked before the start",
       [](Body& b, Owner& o) {
         b.End().End();
         // The first check already counts 1, and 1 < 1 is false, so nothing is applied.
         o.progress.stop_after = 1;
       },
       5, "stopped on request"},
      {"stop asked after a table",
       [](Body& b, Owner& o) {
         b.Parent(2, "two").End().End();
         // Checks 1 and 2 pass and the third stops, when parent 2 has already been read.
         o.progress.stop_after = 3;
       },
       5, "stopped on request"},
      {"row too wide for its column",
       [](Body& b, Owner&) { b.Parent(2, std::string(300, 'w')).End().End(); }, 6,
       "The download cannot be read."},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    Load();
    failure.prepare(body, *owner);
    // Cleared after Load and prepare, so the text checked below comes from this download alone.
    errors.Clear();
    EXPECT_EQ(Apply(body.bytes()), failure.code) << Errors();
    EXPECT_THAT(Errors(), HasSubstr(failure.error));
    EXPECT_EQ(Rows("parent"), kUnchangedParent);
    EXPECT_EQ(Rows("child"), kUnchangedChild);
    EXPECT_THAT(messages.text(), HasSubstr("The download failed and was rolled back."));
  }
}

// Memory that runs out after a table was applied leaves the frame with 4, and nothing applied
// waits in the transaction for the next commit.
TEST_F(ApplicationTest, RunningOutOfMemoryRollsBackWhatWasApplied) {
  body.DeleteAll().Parent(2, "two").End().End();
  // Thrown at the end of the first table, when parent 1 has been deleted and parent 2 stored; the
  // second table is never reached.
  owner->throwing_hook = "sp_hook_dbtvsync_download_table_end";
  EXPECT_EQ(Apply(body.bytes()), kOutOfMemoryStatus);
  EXPECT_THAT(messages.text(), HasSubstr("The download failed and was rolled back."));
  // Commits on the connection the download used. Changes left open in its transaction would become
  // permanent here and show in the rows below.
  ASSERT_TRUE(info->Commit(true));
  EXPECT_EQ(Rows("parent"), kUnchangedParent);
  EXPECT_EQ(Rows("child"), kUnchangedChild);
}

TEST_F(ApplicationTest, IntegrityViolationsAreRepairedThroughTheHooks) {
  // Two violations follow: child 100 loses parent 1 to the DeleteAll, and child 11 names parent
  // 77, which never existed. Child 10 refers to the new parent and must stay.
  body.DeleteAll().Parent(2, "two").End();
  body.Child(10, 2, "fine").Child(11, 77, "orphan").End();
  ASSERT_EQ(Apply(body.bytes()), kDownloadCommitted) << Errors();
  EXPECT_EQ(Rows("parent"), "2:two");
  EXPECT_EQ(Rows("child"), "10:2:4");  // the old child lost its parent, 11 never had one
  std::vector<std::string> ri;
  for (const std::string& hook : owner->hooks) {
    // Filtered in the order of the calls, so the entries also show that the log hook comes before
    // the one that may act on the violation.
    if (hook.find("ri_violation") != std::string::npos) ri.push_back(hook);
  }
  ASSERT_FALSE(ri.empty());
  EXPECT_THAT(ri[0],
              HasSubstr("log_ri_violation Foreign key table=child Primary key table=parent"));
  EXPECT_THAT(ri[1], HasSubstr("download_ri_violation Foreign key table=child"));
}

TEST_F(ApplicationTest, AFailedIntegrityHookRollsBack) {
  body.Parent(2, "two").End();
  body.Child(11, 77, {}).End();
  // The violation could be repaired, as in the test before; the refusal of this hook alone turns
  // it into a failure.
  owner->failing_hook = "sp_hook_dbtvsync_download_ri_violation";
  EXPECT_EQ(Apply(body.bytes()), 1);
  EXPECT_EQ(Rows("parent"), kUnchangedParent);
  EXPECT_EQ(Rows("child"), kUnchangedChild);
}

// The same body through each stream: `make` builds the stream over the first `cut` bytes.
class StreamCase {
 public:
  virtual ~StreamCase() = default;
  virtual const char* name() const = 0;
  // The stream reads from a source or file that the case object keeps, and the next Make replaces
  // it. A stream must therefore be gone before Make is called again on the same object.
  virtual std::unique_ptr<RPInputSyncStream> Make(const std::vector<uint8_t>& bytes, Owner& owner,
                                                  const std::string& dir) = 0;
};

class DirectCase final : public StreamCase {
 public:
  const char* name() const override { return "direct"; }
  std::unique_ptr<RPInputSyncStream> Make(const std::vector<uint8_t>& bytes, Owner&,
                                          const std::string&) override {
    // Replaces the source of the round before; the optional allows a new one for each call.
    source_.emplace(bytes);
    return std::make_unique<DirectReadSyncStream>(&*source_);
  }
  std::optional<MemorySource> source_;
};

class BufferedCase final : public StreamCase {
 public:
  const char* name() const override { return "buffered"; }
  std::unique_ptr<RPInputSyncStream> Make(const std::vector<uint8_t>& bytes, Owner& owner,
                                          const std::string&) override {
    source_.emplace(bytes);
    owner.state._bufferDownload = false;  // nothing to keep: a cut is only an error here
    return std::make_unique<BufferedSyncStream>(&*source_, owner, nullptr, 700);
  }
  std::optional<MemorySource> source_;
};

class FileCase final : public StreamCase {
 public:
  ~FileCase() override { Close(); }
  const char* name() const override { return "file"; }
  std::unique_ptr<RPInputSyncStream> Make(const std::vector<uint8_t>& bytes, Owner&,
                                          const std::string& dir) override {
    // Make runs many times on one object, so the descriptor of the last round is closed before a
    // new one takes its place.
    Close();
    fd_ = Write(dir + "/body", bytes, 0);
    return std::make_unique<FileBasedSyncStream>(fd_);
  }
  static int Write(const std::string& path, const std::vector<uint8_t>& bytes, size_t from) {
    // Each round writes to the same path. O_TRUNC matters when a body is shorter than the one
    // before, whose tail would otherwise follow it.
    const int fd = _posix_open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    _posix_write(fd, bytes.data() + from, bytes.size() - from);
    // Writing left the position at the end, where the stream would find nothing to read.
    _posix_lseek(fd, 0, SEEK_SET);
    return fd;
  }
  void Close() {
    if (fd_ >= 0) _posix_close(fd_);
    // Makes a second Close harmless, as the destructor calls it again.
    fd_ = -1;
  }
  int fd_ = -1;
};

// The first third from a restartable file, the rest from the response.
class RestartedCase final : public StreamCase {
 public:
  ~RestartedCase() override {
    if (fd_ >= 0) _posix_close(fd_);
  }
  const char* name() const override { return "restarted"; }
  std::unique_ptr<RPInputSyncStream> Make(const std::vector<uint8_t>& bytes, Owner& owner,
                                          const std::string& dir) override {
    if (fd_ >= 0) _posix_close(fd_);
    // Whole bytes, rounded down: 100 bytes give 33 saved and 67 from the response. A body under 3
    // bytes leaves the file empty, and all of it comes from the response.
    const size_t saved = bytes.size() / 3;
    fd_ = FileCase::Write(dir + "/saved", {bytes.begin(), bytes.begin() + saved}, 0);
    source_.emplace(std::vector<uint8_t>(bytes.begin() + saved, bytes.end()));
    // `saved` has to equal the length of the file, as the source continues with the byte right
    // after it.
    return std::make_unique<RestartedSyncStream>(&*source_, owner, nullptr, 700, fd_, saved);
  }
  std::optional<MemorySource> source_;
  int fd_ = -1;
};

TEST_F(ApplicationTest, CutOrDamagedDownloadsRollBackOrApplyWholeThroughEveryStream) {
  body.DeleteAll().Parent(2, "two").Parent(3, "three").Noop().Delete(1, body.parent_bytes).End();
  body.Child(10, 2, std::string(2'500, 'm')).Child(11, 3, {}).End();
  // A copy, because Renew and Load empty the fixture's body.
  const std::vector<uint8_t> whole = body.bytes();
  admintool::test::TempDir dir;
  DirectCase direct;
  BufferedCase buffered;
  FileCase file;
  RestartedCase restarted;
  // A fixed seed: each run makes the same cuts and damage, so a failing round can be repeated. The
  // streams share one generator and so each meets different cases.
  std::mt19937 random(18);
  for (StreamCase* stream :
       std::initializer_list<StreamCase*>{&direct, &buffered, &file, &restarted}) {
    SCOPED_TRACE(stream->name());
    for (int round = 0; round < 90; ++round) {
      std::vector<uint8_t> bytes = whole;
      // Even rounds cut and odd ones damage, 45 of each for a stream.
      const bool cut = round % 2 == 0;
      if (cut) {
        // The remainder is below the full size, so at least one byte is missing; nothing at all
        // may be left.
        bytes.resize(random() % whole.size());
      } else {
        for (int flips = 1 + random() % 3; flips > 0; --flips) {
          // The mask is 1 to 255 and never 0, so each step changes its byte. Two steps can still
          // hit the same byte and cancel out.
          bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        }
      }
      // Before Make, as two of the streams are built with the owner and another one changes its
      // state would be too late afterwards.
      Renew();
      std::unique_ptr<RPInputSyncStream> strm = stream->Make(bytes, *owner, dir.path());
      const int code = Apply(*strm);
      const std::string parent = Rows("parent");
      const std::string child = Rows("child");
      if (code == kDownloadCommitted) {
        // Damage may leave a readable download, say with another letter in a name, so a commit is
        // allowed then. A cut one lacks at least the end of the last table and must never commit.
        ASSERT_FALSE(cut) << "a cut download of " << bytes.size() << " bytes was committed";
        // The next round expects the rows of SetUp. Children go first and come back last, because
        // they refer to the parents.
        sql.Run("DELETE FROM DBA.child");
        sql.Run("DELETE FROM DBA.parent");
        sql.Run("INSERT INTO DBA.parent VALUES (1, 'kept')");
        sql.Run("INSERT INTO DBA.child VALUES (100, 1, 'old memo')");
        sql.Run("COMMIT");
      } else {
        ASSERT_EQ(parent, kUnchangedParent) << "round " << round << " code " << code;
        ASSERT_EQ(child, kUnchangedChild) << "round " << round << " code " << code;
      }
    }
    // After all the failed rounds the undamaged body must still apply, with definitions loaded
    // afresh.
    Load();
    std::unique_ptr<RPInputSyncStream> strm = stream->Make(whole, *owner, dir.path());
    ASSERT_EQ(Apply(*strm), kDownloadCommitted) << Errors();
    EXPECT_EQ(Rows("parent"), "2:two,3:three");
    // The memo of child 10 arrives with its full 2,500 characters; child 11 has a parent but no
    // memo, hence the empty end.
    EXPECT_EQ(Rows("child"), "10:2:2500,11:3:");
    // The next stream runs on the same database and needs the first rows back.
    sql.Run("DELETE FROM DBA.child");
    sql.Run("DELETE FROM DBA.parent");
    sql.Run("INSERT INTO DBA.parent VALUES (1, 'kept')");
    sql.Run("INSERT INTO DBA.child VALUES (100, 1, 'old memo')");
    sql.Run("COMMIT");
  }
}

}  // namespace
}  // namespace admintool::sync::test
