// The database server. The client library starts it on demand; see docs/database-server.md.

#include <malloc.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "config/data_sources/client_parms.h"
#include "dbserver/engine/registry.h"
#include "dbserver/server/features/features.h"
#include "dbserver/server/listener/client.h"
#include "dbserver/server/listener/listener.h"
#include "dbserver/server/requests/result_frame.h"

namespace dbserver {
namespace {

using admintool::UniqueFd;
using dbwire::Hello;
using dbwire::MeetingPlace;

constexpr std::string_view kNameWithoutDatabase = "server";
constexpr int kKeptHeap = 16 << 20;

Status SystemFailure(std::string_view what) {
  return Fail(Code::kCannotStartServer, "The server cannot ", what, ": ",
              std::generic_category().message(errno), '.');
}

// A server that is given no name takes its first database's, made unique by a number.
std::string ChooseName(const MeetingPlace& place, const Switches& switches, const Hello* first) {
  if (first != nullptr && !first->server_name.empty()) return first->server_name;
  if (!switches.name.empty()) return switches.name;

  std::string file = first != nullptr ? first->database_file : "";
  if (!switches.databases.empty()) file = switches.databases.front().file;
  const std::string base =
      file.empty() ? std::string(kNameWithoutDatabase) : admintool::ParseDBName(file);
  std::string name = base;
  for (unsigned number = 2; place.Connect(MeetingPlace::ServerEntry(name)); ++number) {
    name = Concat(base, '_', number);
  }
  return name;
}

Result<UniqueFd> Listen(const MeetingPlace& place, Switches& switches, const Hello* first) {
  std::optional<MeetingPlace::Lock> lock;
  if (first == nullptr) lock.emplace(place);  // else that client holds it
  place.RemoveStaleEntries();
  switches.name = ChooseName(place, switches, first);
  UniqueFd socket = place.Listen(MeetingPlace::ServerEntry(switches.name));
  if (!socket) return SystemFailure("take the name '" + switches.name + "'");
  return socket;
}

// To be called before there are threads, which inherit the mask.
UniqueFd CatchStopSignals() {
  for (const int reported_by_the_call : {SIGPIPE, SIGXFSZ})
    (void)std::signal(reported_by_the_call, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, stop);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return UniqueFd(signalfd(-1, &signals, SFD_CLOEXEC));
}

void AcceptUntilReadable(SocketListener& listener, int signalled, int stopped) {
  std::array<pollfd, 3> watched{
      {{listener.socket(), POLLIN}, {signalled, POLLIN}, {stopped, POLLIN}}};
  while (watched[1].revents == 0 && watched[2].revents == 0) {
    if (poll(watched.data(), watched.size(), -1) > 0 && watched[0].revents != 0) listener.Accept();
  }
}

// `first` is the hello of the client that started the server, if one did.
Status Run(std::span<char*> arguments, const Hello* first) {
  Switches switches = TRY(ParseCommandLine(arguments));
  const UniqueFd signalled = CatchStopSignals();
  const UniqueFd stopped(eventfd(0, EFD_CLOEXEC));
  if (!signalled || !stopped) return SystemFailure("wait for events");
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // or every allocation takes one global mutex

  // Or memory would go back to the system after each request, and be faulted in again by the next.
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);
  mallopt(M_MMAP_THRESHOLD, kKeptHeap / 2);

  Registry registry;
  RegisterFeatures(registry);
  const MeetingPlace place = TRY(MeetingPlace::Open());
  UniqueFd socket = TRY(Listen(place, switches, first));
  Server server(registry, std::move(switches), place, first != nullptr,
                [&] { eventfd_write(stopped.get(), 1); });
  SocketListener listener(server, std::move(socket));

  Status status = server.StartListedDatabases();
  // All paths are absolute from here on, and the starter's directory may be removed or unmounted.
  if (status.ok() && chdir("/") != 0) status = SystemFailure("leave its starting directory");
  if (status.ok()) {
    if (first != nullptr) listener.Serve(UniqueFd(dbwire::kFirstClientDescriptor), *first);
    AcceptUntilReadable(listener, signalled.get(), stopped.get());
  }
  TRY(server.Stop(true));
  return status;
}

int RunForClient(std::span<char*> arguments) {
  // The client waits for this process, and so is left with no child.
  if (const pid_t child = fork(); child != 0) _exit(child < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
  const std::optional<Hello> hello = ReceiveHello(dbwire::kFirstClientDescriptor);
  if (!hello) return EXIT_FAILURE;
  const Status status = Run(arguments, &*hello);
  if (status.ok()) return EXIT_SUCCESS;
  ResultFrame().SendError(dbwire::kFirstClientDescriptor, status.code(), status.error().message);
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace dbserver

int main(int argc, char** argv) {
  const std::span arguments(argv, argc);
  if (std::getenv(dbwire::kStartedByClient) != nullptr) return dbserver::RunForClient(arguments);

  const dbserver::Status status = dbserver::Run(arguments, nullptr);
  if (status.ok()) return EXIT_SUCCESS;
  (void)std::fprintf(stderr, "%s\n", status.error().message.c_str());
  return EXIT_FAILURE;
}
