/*
 * Drives the file wrappers through the cases where plain system calls stop short: interrupted
 * transfers, offsets beyond 32 bits, inheritance across exec, share modes and moves between file
 * systems. Share modes are probed from a forked process. The move tests share a fixture with a
 * source and a target on different file systems, and most check that a refused move changes
 * nothing on either side.
 */
#include "base/files/posix_io.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <utime.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "base/files/file_utils.h"
#include "base/files/unique_fd.h"
#include "support/faults.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // The period 251 is no divisor of usual block sizes, so a lost or repeated block shows: byte
  // 4096 holds 80, not 0.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

TEST(PosixIo, WholeCountsMoveThroughAPipeDespiteSignals) {
  struct sigaction interrupting {};
  struct sigaction previous {};
  // The handler does nothing, and without SA_RESTART in the flags a blocked read or write returns
  // early, which the wrappers have to make up for.
  interrupting.sa_handler = [](int) {};
  sigaction(SIGUSR1, &interrupting, &previous);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const UniqueFd input(ends[0]);
  UniqueFd output(ends[1]);
  // Far more than a pipe holds by default, so both threads have to block and can be interrupted
  // there.
  const std::string sent = Pattern(3'000'000);
  // Asking for ten bytes more than will come makes the read go on to the end of the file, which
  // arrives when the writer closes its end.
  std::string received(sent.size() + 10, '\0');
  std::atomic<int> running = 2;
  std::thread reader([&] {
    EXPECT_EQ(_posix_read(input.get(), received.data(), received.size()), std::ssize(sent));
    --running;
  });
  std::thread writer([&] {
    EXPECT_TRUE(output.WriteAll(sent) && output.Close());
    --running;
  });
  // Both threads are joined after the last signal, so their handles stay valid for pthread_kill
  // even if one has already finished.
  while (running > 0) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    pthread_kill(writer.native_handle(), SIGUSR1);
    usleep(50);
  }
  reader.join();
  writer.join();
  // Comes after the joins, since the default action of a late SIGUSR1 would end the test program.
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(received.starts_with(sent));
}

TEST(PosixIo, PositionsAre64BitAndMeasuringKeepsThem) {
  const TempDir dir;
  // 5 GiB, which would turn into 1 GiB if cut to 32 bits. The file is sparse and takes hardly any
  // disk space.
  constexpr int64_t kFar = int64_t{5} << 30;
  const UniqueFd file(_posix_open(dir / "sparse", O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(_posix_pwrite(file.get(), "xy", 2, kFar), 2);
  ASSERT_EQ(_posix_lseek(file.get(), kFar + 1, SEEK_SET), kFar + 1);
  EXPECT_EQ(_posix_filelength(file.get()), kFar + 2);
  EXPECT_EQ(_posix_tell(file.get()), kFar + 1);

  char two[2];
  // One byte is left at this position, so the call fails but has already stored it.
  EXPECT_FALSE(file.ReadExactly(two, 2));
  EXPECT_EQ(two[0], 'y');
  EXPECT_EQ(_posix_filelength(-1), -1);
}

TEST(PosixIo, OnlyOpenAndFopenCloseOnExec) {
  const TempDir dir;
  const std::string path = dir / "f";
  const auto closes_on_exec = [](int fd) { return fcntl(fd, F_GETFD) == FD_CLOEXEC; };
  // The temporary UniqueFd lives to the end of the full expression, so the descriptor is still
  // open when its flags are read. This line also creates the file for the calls below.
  EXPECT_FALSE(closes_on_exec(UniqueFd(_posix_creat(path, 0600)).get()));
  EXPECT_FALSE(closes_on_exec(UniqueFd(_posix_sopen(path, O_RDWR, kShareDenyWrite)).get()));
  EXPECT_TRUE(closes_on_exec(UniqueFd(_posix_open(path, O_RDONLY)).get()));
  FILE* stream = _posix_fopen(path, "rb");
  EXPECT_TRUE(closes_on_exec(fileno(stream)));
  fclose(stream);
}

// The errno with which a second process fails to open the file, or 0.
int OpenElsewhere(const std::string& path, int flags, ShareMode share) {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream buffers inherited from the parent. The errno travels
  // as the exit status, which carries eight bits.
  if (child == 0) _exit(_posix_sopen(path, flags, share) >= 0 ? 0 : errno);
  int status = 0;
  waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

TEST(ShareModes, HoldAgainstASecondProcess) {
  struct Holder {
    int flags;
    ShareMode share;
    int to_readers;  // what a reader gets who denies anything
    int to_writers;
  };
  const TempDir dir;
  const std::string path = dir / "db";
  // A holder that writes keeps out other writers and readers that deny anything, even if it denies
  // nothing itself. A holder that reads keeps out writers if its mode denies writing; denying
  // reading alone has no effect.
  for (const Holder& holder : {
           Holder{O_RDWR, kShareDenyNone, EAGAIN, EAGAIN},
           Holder{O_WRONLY, kShareDenyWrite, EAGAIN, EAGAIN},
           Holder{O_RDONLY, kShareDenyReadWrite, 0, EAGAIN},
           Holder{O_RDONLY, kShareDenyWrite, 0, EAGAIN},
           Holder{O_RDONLY, kShareDenyRead, 0, 0},
           Holder{O_RDONLY, kShareDenyNone, 0, 0},
       }) {
    SCOPED_TRACE(testing::Message() << holder.flags << ' ' << holder.share);
    // Written anew for each holder, because a writer that gets in empties the file.
    WriteFile(path, "only copy");
    const UniqueFd held(_posix_sopen(path, holder.flags, holder.share));
    ASSERT_TRUE(held);
    EXPECT_EQ(OpenElsewhere(path, O_RDONLY, kShareDenyNone), 0);
    for (const ShareMode share : {kShareDenyReadWrite, kShareDenyWrite, kShareDenyRead}) {
      EXPECT_EQ(OpenElsewhere(path, O_RDONLY, share), holder.to_readers);
    }
    // A refused open must not have truncated the file, so O_TRUNC may take effect only after the
    // share mode is granted.
    EXPECT_EQ(OpenElsewhere(path, O_WRONLY | O_TRUNC, kShareDenyNone), holder.to_writers);
    EXPECT_EQ(ReadFile(path), holder.to_writers == 0 ? "" : "only copy");
  }
}

// Puts the source in the temporary directory and the target in shared memory. SetUp proves with a
// plain rename that the two are on different file systems; otherwise the moves would not need to
// copy at all. A fatal failure there keeps the test body from running.
class MoveBetweenFileSystems : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so far_ cannot be const and target_ is built
    // afterwards.
    ASSERT_NE(mkdtemp(far_.data()), nullptr);
    target_ = far_ + "/target";
    WriteFile(source_, contents_);
    ASSERT_EQ(_posix_rename(source_, target_), -1);
    ASSERT_EQ(errno, EXDEV);
  }
  void TearDown() override { std::filesystem::remove_all(far_); }

  // `old_target` is what the target held before, if there was one.
  void ExpectRefusal(int error, const std::optional<std::string>& old_target = std::nullopt) {
    EXPECT_EQ(_posix_move(source_, target_), -1);
    // Checked right after the move, before the file reads below can change errno.
    EXPECT_EQ(errno, error);
    EXPECT_EQ(ReadFile(source_), contents_);
    EXPECT_EQ(NameIsTaken(target_), old_target.has_value());
    if (old_target) {
      EXPECT_EQ(ReadFile(target_), *old_target);
    }
    // Counting the entries also finds a partial copy left under another name.
    const auto entries = std::filesystem::directory_iterator(far_);
    EXPECT_EQ(std::distance(begin(entries), end(entries)), old_target ? 1 : 0);
  }

  const TempDir near_;
  std::string far_ = "/dev/shm/atXXXXXX";
  const std::string source_ = near_ / "sub/source";
  std::string target_;
  const std::string contents_ = Pattern(20'000);
};

TEST_F(MoveBetweenFileSystems, CopiesAFileWithItsAttributes) {
  const utimbuf long_ago{.actime = 1000, .modtime = 2000};
  // The results are combined so that the sum is 0 only if both calls succeeded.
  ASSERT_EQ(_posix_chmod(source_, 0641) | _posix_utime(source_, &long_ago), 0);
  // Longer than the source, so leftovers of the old target would show at the end.
  WriteFile(target_, Pattern(30'000));
  const time_t before = time(nullptr);
  ASSERT_EQ(_posix_move(source_, target_), 0);

  a_posix_statbuf status{};
  ASSERT_EQ(_posix_stat(target_, &status), 0);
  EXPECT_EQ(status.pst_mode, S_IFREG | 0641U);
  // The access time is the one from before the copy read the source. The modification time 2000 is
  // not carried over; the target counts as modified by the move.
  EXPECT_EQ(status.pst_atime, 1000);
  EXPECT_GE(status.pst_mtime, before);
  EXPECT_EQ(ReadFile(target_), contents_);
  EXPECT_FALSE(NameIsTaken(source_));
}

TEST_F(MoveBetweenFileSystems, RemakesALinkAndRefusesADirectory) {
  WriteFile(target_, "old");
  EXPECT_EQ(_posix_move(near_ / "sub", target_), -1);
  EXPECT_EQ(ReadFile(target_), "old");

  // The link text has to arrive as it is, though it leads nowhere, and it replaces the regular
  // file at the target.
  std::filesystem::create_symlink("no/where", near_ / "link");
  ASSERT_EQ(_posix_move(near_ / "link", target_), 0);
  EXPECT_EQ(ReadLinkTarget(target_), "no/where");
  EXPECT_FALSE(NameIsTaken(near_ / "link"));
}

TEST_F(MoveBetweenFileSystems, AFullDiskLeavesOnlyTheSource) {
  // The round without a target comes first, as the other one creates it. An existing target must
  // keep its contents up to the last failing step, so it cannot be overwritten in place.
  for (const bool target_exists : {false, true}) {
    if (target_exists) WriteFile(target_, "old");
    for (long nth = 1; nth <= 4; ++nth) {  // three chunks and the flush
      const test::WriteFault fault(nth);
      ExpectRefusal(ENOSPC, target_exists ? std::optional<std::string>("old") : std::nullopt);
    }
  }
}

TEST_F(MoveBetweenFileSystems, ReplacesALinkInsteadOfWritingThroughIt) {
  const std::string elsewhere = far_ + "/elsewhere";
  WriteFile(elsewhere, "keep");
  // Copying into the opened target would follow the link and destroy the other file.
  std::filesystem::create_symlink(elsewhere, target_);
  ASSERT_EQ(_posix_move(source_, target_), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(target_));
  EXPECT_EQ(ReadFile(target_), contents_);
  EXPECT_EQ(ReadFile(elsewhere), "keep");
}

TEST_F(MoveBetweenFileSystems, MissingRightsLeaveOnlyTheSource) {
  _posix_chmod(source_, 0644);
  // Removing a file needs write permission on its directory, not on the file. With far mode 0777
  // the copy therefore succeeds first and has to be taken back when the source cannot be removed.
  _posix_chmod(near_ / "sub", 0555);
  for (const mode_t far_mode : {0555, 0777}) {  // cannot create the copy; cannot remove the source
    _posix_chmod(far_, far_mode);
    // Ends with each round, so the next chmod runs with the original rights again.
    const test::Unprivileged user(near_.path());
    ExpectRefusal(EACCES);
  }
  // Lets the temporary directory be cleared even when the tests do not run as root.
  _posix_chmod(near_ / "sub", 0755);
}

}  // namespace
}  // namespace admintool
