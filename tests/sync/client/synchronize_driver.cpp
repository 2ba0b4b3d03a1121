// synchronize [--stop-at STATUS] [--restarts N [--pause]] [--pause-at TEXT] [--signals]
//             [--no-version] [--log FILE] -- ARGUMENT...
// synchronize --in-server -- CONNECTION PUBLICATION OPTIONS OUTPUT
//
// Runs the synchronization client through DBSynchronizeLog with the command line ARGUMENT...
// (parsed as the client's own command line) and prints, one a line:
//   E|W|M|L (NUMBER) TEXT a message with its number
//   status N [...]        a status report; 111 adds the rows upserted and deleted, 112 the exit
//                         code
//   result N              the entry's exit code, last
// --stop-at STATUS   the message queue asks to stop once that status was reported
// --restarts N       the host asks for N restarts in status 112
// --pause            before each restart, prints "paused" and waits for a line on its input
// --pause-at TEXT    the same when the progress text TEXT is shown, before the client goes on
// --signals          SIGUSR1 asks for a synchronization now, SIGTERM asks to stop (the message
//                    queue answers 2 once, or 0)
// --no-version       the record carries a version the entry does not know
// --log FILE         the host's output log: every message goes to FILE too, which the record names
// --in-server        calls the in-server entry as the database server would, with the four texts
//                    (an empty OUTPUT is NULL), and prints "result TEXT"
// Exit status 0 after "result", 2 for bad arguments.
#include <admintool/library.h>
#include <admintool/sync.h>
#include <sqldef.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_sync_now{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set by signal handlers");
uint32_t g_stop_at = 0;
int g_restarts = 0;
bool g_pause = false;
const char* g_pause_at = nullptr;
std::FILE* g_log = nullptr;

template <char kind>
short Print(const char* text) {
  std::printf("%c %s\n", kind, text);
  std::fflush(stdout);
  if (g_log != nullptr) {
    std::fprintf(g_log, "%c %s\n", kind, text);
    std::fflush(g_log);
  }
  return 1;
}

void Pause() {
  std::printf("paused\n");
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n';) c = std::getchar();
}

short ProgressText(const char* text) {
  if (g_pause_at != nullptr && std::strcmp(text, g_pause_at) == 0) Pause();
  return 1;
}

short Queue(uint32_t wait_ms) {
  ::usleep(wait_ms * 1000);
  if (g_stop.load()) return 0;
  return g_sync_now.exchange(false) ? 2 : 1;
}

void OnSyncNow(int) { g_sync_now = true; }
void OnStop(int) { g_stop = true; }

short Status(uint32_t code, void* data, uint32_t length) {
  if (code == SYNC_STATUS_END_SYNC && length == sizeof(an_end_synch_status)) {
    auto* end = static_cast<an_end_synch_status*>(data);
    std::printf("status %u %d\n", code, end->exit_code);
    if (g_restarts > 0) {
      --g_restarts;
      end->restart = 1;
      if (g_pause) Pause();
    }
  } else if (code == SYNC_STATUS_END_DOWNLOAD && length == sizeof(an_end_download_status)) {
    const auto* end = static_cast<const an_end_download_status*>(data);
    std::printf("status %u %u %u\n", code, end->upsert_rows, end->delete_rows);
  } else {
    std::printf("status %u\n", code);
  }
  std::fflush(stdout);
  if (g_stop_at != 0 && code == g_stop_at) g_stop = true;
  return 1;
}

// The database server's side of an in-server call: values 1 to 4, and the result.
struct ServerCall {
  std::vector<std::string> values;  // 0 unused
  std::string result;
};

short GetValue(void* handle, uint32_t arg_num, an_extfn_value* value) {
  auto& call = *static_cast<ServerCall*>(handle);
  if (arg_num == 0 || arg_num >= call.values.size()) return 0;
  std::string& text = call.values[arg_num];
  const bool null = arg_num == 4 && text.empty();
  value->type = DT_VARCHAR;
  value->data = null ? nullptr : text.data();
  value->piece_len = value->len_total = null ? 0 : static_cast<uint32_t>(text.size());
  return 1;
}

short SetValue(void* handle, uint32_t arg_num, an_extfn_value* value, short /*append*/) {
  if (arg_num != 0) return 0;
  static_cast<ServerCall*>(handle)->result.assign(static_cast<const char*>(value->data),
                                                  value->piece_len);
  return 1;
}

int InServer(char** texts) {
  ServerCall call;
  call.values = {"", texts[0], texts[1], texts[2], texts[3]};
  const an_extfn_api api{GetValue, SetValue};
  std::printf("api %u\n", extfn_use_new_api());
  InternalDBSynchronizeLog(&api, &call);
  std::printf("result %s\n", call.result.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool bad_version = false;
  bool in_server = false;
  char* log_name = nullptr;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string option = argv[at];
    if (option == "--in-server") {
      in_server = true;
    } else if (option == "--pause") {
      g_pause = true;
    } else if (option == "--pause-at" && at + 1 < argc) {
      g_pause_at = argv[++at];
    } else if (option == "--signals") {
      std::signal(SIGUSR1, OnSyncNow);
      std::signal(SIGTERM, OnStop);
    } else if (option == "--no-version") {
      bad_version = true;
    } else if (option == "--stop-at" && at + 1 < argc) {
      g_stop_at = static_cast<uint32_t>(std::stoul(argv[++at]));
    } else if (option == "--restarts" && at + 1 < argc) {
      g_restarts = std::stoi(argv[++at]);
    } else if (option == "--log" && at + 1 < argc) {
      log_name = argv[++at];
    } else {
      std::fprintf(stderr, "bad argument %s\n", argv[at]);
      return 2;
    }
  }
  if (at == argc) return 2;
  if (in_server) return argc - at - 1 == 4 ? InServer(argv + at + 1) : 2;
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
  if (log_name != nullptr) {
    g_log = std::fopen(log_name, "a");
    if (g_log == nullptr) return 2;
    record.log_file_name = log_name;
  }
  record.version = bad_version ? 15000 : ADMINTOOL_SYNC_VERSION;
  record.errorrtn = Print<'E'>;
  record.warningrtn = Print<'W'>;
  record.msgrtn = Print<'M'>;
  record.logrtn = Print<'L'>;
  record.msgqueuertn = Queue;
  record.progress_msg_rtn = ProgressText;
  record.status_rtn = Status;
  const unsigned short result = DBSynchronizeLog(&record);
  std::printf("result %u\n", result);
  if (g_log != nullptr) std::fclose(g_log);
  record.log_file_name = nullptr;
  DbtvsyncFreeCmdMem(&record);
  DEZudidFini(nullptr);
  return 0;
}
