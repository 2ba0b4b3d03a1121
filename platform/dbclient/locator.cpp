#include "dbclient/locator.h"

#include <algorithm>
#include <optional>

#include "base/text/ascii.h"
#include "dbclient/launcher.h"
#include "dbwire/meeting_place.h"

namespace dbclient {
namespace {

using dbwire::Hello;
using dbwire::MeetingPlace;
using dbwire::Purpose;

// Each further try means that a server stopped just as it was reached.
constexpr int kMaxTries = 100;

class Locator {
 public:
  Locator(const ConnectParameters& parameters, MeetingPlace place)
      : parameters_(parameters), hello_(parameters.hello), place_(std::move(place)) {
    ByteWriter out(frame_);
    dbwire::WriteHello(out, hello_);
  }
  ~Locator() { explicit_bzero(frame_.data(), frame_.size()); }

  Result<Greeting> Run() {
    for (int tries = 0; tries < kMaxTries; ++tries) {
      if (auto greeting = GreetRunningServer()) return std::move(*greeting);
      if (!MayStartServer()) break;

      const MeetingPlace::Lock lock(place_);
      if (NamesOneServer() && place_.Connect(Candidates().front())) continue;
      if (auto greeting = SayHello(TRY(LaunchServer(parameters_.start_line)))) {
        return std::move(*greeting);
      }
      return Fail(Code::kCannotStartServer, "The database server ended as soon as it started.");
    }
    if (!hello_.server_name.empty()) {
      return Fail(Code::kServerNotFound, "No server named '", hello_.server_name, "' is running.");
    }
    return Fail(Code::kServerNotFound, "No running server fits the connection string.");
  }

 private:
  bool NamesOneServer() const {
    return !hello_.server_name.empty() || !hello_.database_file.empty();
  }

  bool MayStartServer() const {
    const bool wanted = hello_.purpose == Purpose::kStartDatabase ||
                        (hello_.purpose == Purpose::kConnect && hello_.auto_start);
    return wanted && !(hello_.database_file.empty() && parameters_.start_line.empty());
  }

  std::vector<std::string> Candidates() const {
    if (!hello_.server_name.empty()) return {MeetingPlace::ServerEntry(hello_.server_name)};
    if (!hello_.database_file.empty()) return {MeetingPlace::FileEntry(hello_.database_file)};

    std::vector<std::string> servers = place_.ServerEntries();
    if (!hello_.database_name.empty() &&
        !admintool::EqualsIgnoreCase(hello_.database_name, dbwire::kUtilityDatabase)) {
      return servers;
    }
    // With nothing to tell servers apart, only the one and only will do.
    std::erase_if(servers, [this](const std::string& entry) { return !place_.Connect(entry); });
    if (servers.size() > 1 || MayStartServer()) servers.clear();
    return servers;
  }

  std::optional<Greeting> GreetRunningServer() {
    std::optional<Greeting> refusal;
    for (const std::string& entry : Candidates()) {
      admintool::UniqueFd socket = place_.Connect(entry);
      std::optional<Greeting> greeting = socket ? SayHello(std::move(socket)) : std::nullopt;
      if (!greeting) continue;
      if (NamesOneServer() || greeting->reply.code != Code::kDatabaseNotFound) return greeting;
      if (!MayStartServer()) refusal = std::move(greeting);
    }
    return refusal;
  }

  // Nothing if the server has gone or is going.
  std::optional<Greeting> SayHello(admintool::UniqueFd socket) {
    Link link(std::move(socket));
    Result<Reply> reply = link.Exchange(frame_);
    if (!reply.ok() || reply->code == Code::kServerNotFound) return std::nullopt;
    if (hello_.purpose != Purpose::kConnect || reply->code < Code::kOk) link.AwaitClose();
    return Greeting{std::move(link), reply.Take()};
  }

  const ConnectParameters& parameters_;
  const Hello& hello_;
  MeetingPlace place_;
  Bytes frame_;
};

}  // namespace

Result<Greeting> Greet(const ConnectParameters& parameters) {
  Greeting greeting = TRY(Locator(parameters, TRY(MeetingPlace::Open())).Run());
  TRY(greeting.reply.status());
  if (parameters.hello.purpose == Purpose::kConnect) greeting.link.OfferSharedArea();
  return greeting;
}

}  // namespace dbclient
