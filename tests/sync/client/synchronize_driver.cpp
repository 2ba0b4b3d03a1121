// synchronize [--stop-at STATUS] [--restarts N] [--no-version] -- ARGUMENT...
//
// Runs the synchronization client through DBSynchronizeLog with the command line ARGUMENT...
// (parsed as the client's own command line) and prints, one a line:
//   E|W|M|L (NUMBER) TEXT a message with its number
//   status N [...]        a status report; 112 adds the exit code
//   result N              the entry's exit code, last
// --stop-at STATUS   the message queue asks to stop once that status was reported
// --restarts N       the host asks for N restarts in status 112
// --no-version       the record carries a version the entry does not know
// Exit status 0 after "result", 2 for bad arguments.
#include <admintool/library.h>
#include <admintool/sync.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};
uint32_t g_stop_at = 0;
int g_restarts = 0;

template <char kind>
short Print(const char* text) {
  std::printf("%c %s\n", kind, text);
  std::fflush(stdout);
  return 1;
}

short Queue(uint32_t wait_ms) {
  ::usleep(wait_ms * 1000);
  return g_stop.load() ? 0 : 1;
}

short Status(uint32_t code, void* data, uint32_t length) {
  if (code == SYNC_STATUS_END_SYNC && length == sizeof(an_end_synch_status)) {
    auto* end = static_cast<an_end_synch_status*>(data);
    std::printf("status %u %d\n", code, end->exit_code);
    if (g_restarts > 0) {
      --g_restarts;
      end->restart = 1;
    }
  } else {
    std::printf("status %u\n", code);
  }
  std::fflush(stdout);
  if (g_stop_at != 0 && code == g_stop_at) g_stop = true;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool bad_version = false;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string option = argv[at];
    if (option == "--no-version") {
      bad_version = true;
    } else if (option == "--stop-at" && at + 1 < argc) {
      g_stop_at = static_cast<uint32_t>(std::stoul(argv[++at]));
    } else if (option == "--restarts" && at + 1 < argc) {
      g_restarts = std::stoi(argv[++at]);
    } else {
      std::fprintf(stderr, "bad argument %s\n", argv[at]);
      return 2;
    }
  }
  if (at == argc) return 2;
  std::vector<char*> command{const_cast<char*>("dbtvsync")};
  command.insert(command.end(), argv + at + 1, argv + argc);
  command.push_back(nullptr);

  const a_dezudid_info info{Print<'E'>};
  if (DEZudidInit(&info) != ADMINTOOL_OK) return 1;
  a_sync_db record;
  DbtvsyncInitCmdObj(&record);
  unsigned bad = 0;
  const int parsed = DbtvsyncParseCmdline(&record, command.data(), &bad, nullptr);
  if (parsed != SYNC_PARSE_OK) {
    std::printf("parse %d at %u\n", parsed, bad);
    DEZudidFini(nullptr);
    return 2;
  }
  record.verbose_msgid = 1;
  record.version = bad_version ? 15000 : ADMINTOOL_SYNC_VERSION;
  record.errorrtn = Print<'E'>;
  record.warningrtn = Print<'W'>;
  record.msgrtn = Print<'M'>;
  record.logrtn = Print<'L'>;
  record.msgqueuertn = Queue;
  record.status_rtn = Status;
  const unsigned short result = DBSynchronizeLog(&record);
  std::printf("result %u\n", result);
  DbtvsyncFreeCmdMem(&record);
  DEZudidFini(nullptr);
  return 0;
}
