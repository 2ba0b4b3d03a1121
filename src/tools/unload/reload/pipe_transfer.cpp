#include "tools/unload/reload/pipe_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>

#include "base/os/threads.h"
#include "base/paths/resource_tree.h"
#include "locale/messages/lang_string.h"
#include "messages/unload.h"
#include "report/exported.h"
#include "sql/quoting.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

// No name is used twice in a process.
std::atomic<uint32_t> next_server_pipe = 1;
std::atomic<uint64_t> next_fifo = 1;

// True if the statement gave no error, which stays in the handle.
bool Execute(a_cursor_state& cs, const std::string& statement) {
  const int status = RunGuarded(cs.errorrtn, [&] {
    ExecImmediateNoSuicide(cs, statement, /*display_error=*/false);
    return 0;
  });
  if (status != 0) cs.connection.ca().sqlcode = SQLC_OUT_OF_MEMORY;
  return GetSQLState(cs) >= 0;
}

}  // namespace

// Between two servers a FIFO, which goes with this object; within one, only a name.
class PipeTransfer::Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (!fifo_.empty()) _posix_unlink(fifo_);
  }

  bool InitPipeFile(an_unload_info& ui) {
    if (!ui.old_format) {
      name_ = StringFormat(R"(\\.\pipe\%d-ORVNP_table%u)", getpid(), next_server_pipe++);
      return true;
    }
    std::string path = StringFormat("%s/pipe-%d-ORVNP_table-extrbld-%" PRIu64,
                                    GetUnixResourceRoot().c_str(), getpid(), next_fifo++);
    if (!CreateUnixResourceRoot() || mkfifo(path.c_str(), S_IRWXU) != 0) {
      MessageByID(ui.uinfo.errorrtn, msg::kReloadCannotMakePipe, path,
                  OSLangString.Strerror(errno));
      return false;
    }
    fifo_ = std::move(path);
    name_ = FromOsCharset(ui, fifo_);
    return true;
  }

  std::string EscapedName() const { return EscapeFileName(name_); }

  // While this is open, nobody has to wait for the other end.
  UniqueFd OpenBothEnds() const {
    return UniqueFd(fifo_.empty() ? -1 : _posix_open(fifo_, O_RDWR));
  }

 private:
  std::string name_;
  std::string fifo_;
};

PipeTransfer::~PipeTransfer() {
  TableInfo.reset();
  EStmtReady.Signal();
  thread_.Join();
}

bool PipeTransfer::Start() {
  constexpr size_t kStackSize = 16384;
  if (thread_.Start("load_table_thread", kStackSize, [this] { LoadTblThread(); })) return true;
  MessageByID(ui_.uinfo.errorrtn, msg::kReloadCannotStartThread);
  return false;
}

bool PipeTransfer::Move(const Table& table) {
  a_cursor_state &source = *ui_.cs, &target = *ui_.reload_cs;
  const std::string select =
      ui_.uinfo.extract ? BuildSelect(ui_, table, "", /*for_update=*/false) : "";
  if (ui_.uinfo.extract && select.empty()) return true;
  Pipe pipe;
  if (!pipe.InitPipeFile(ui_)) return false;
  const std::string columns = ui_.uinfo.extract ? SelectList(ui_, table) : "";
  const std::string load =
      MakeLoadTable(ui_, table, pipe.EscapedName(), TableEncoding(ui_, table), columns);
  TableInfo = {MakeUnloadStatement(ui_, table, pipe.EscapedName(), select), &pipe};

  load_done = unload_done = false;
  EStmtReady.Signal();
  const bool loaded = Execute(target, load);
  load_done = true;
  if (!loaded) ReleasePartner(source, unload_done, pipe);
  EStmtExecuted.Wait();

  // A LOAD also ends well when the UNLOAD breaks off, so both must be asked.
  const bool load_failed = DisplayIfSQLError(target, /*clear=*/true);
  const bool unload_failed = DisplayIfSQLError(source, /*clear=*/true);
  return !load_failed && !unload_failed;
}

void PipeTransfer::LoadTblThread() {
  for (EStmtReady.Wait(); TableInfo; EStmtReady.Wait()) {
    const bool unloaded = Execute(*ui_.cs, TableInfo->unload);
    unload_done = true;
    if (!unloaded) ReleasePartner(*ui_.reload_cs, load_done, *TableInfo->pipe);
    EStmtExecuted.Signal();
  }
}

// A cancellation is lost if it arrives before its statement does, and so must be repeated.
void PipeTransfer::ReleasePartner(a_cursor_state& cs, const std::atomic<bool>& done,
                                  const Pipe& pipe) {
  constexpr uint32_t kPauseMilliseconds = 100;
  while (!done) {
    CancelDBRequest(cs);
    {
      const UniqueFd ends = pipe.OpenBothEnds();
      delay(kPauseMilliseconds);
    }
    if (!done) delay(kPauseMilliseconds);
  }
}

}  // namespace admintool::unload
