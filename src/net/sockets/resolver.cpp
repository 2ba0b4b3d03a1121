#include <algorithm>

#include "net/sockets/system_calls.h"
#include "net/sockets/tcp_util.h"
#include "net/text.h"

namespace admintool {
namespace {

constexpr size_t kLongestName = 255;

// Takes a "%zone" that names an interface off the name, and gives that interface's index.
uint32_t TakeZone(std::string& name) {
  const size_t mark = name.find('%');
  if (mark == name.npos) return 0;
  const std::string zone = name.substr(mark + 1);
  uint32_t index = if_nametoindex(zone.c_str());
  char unused[IF_NAMESIZE];
  const std::optional<uint32_t> number = ParseWholeNumber<uint32_t>(zone);
  if (index == 0 && number && if_indextoname(*number, unused) != nullptr) index = *number;
  if (index != 0) name.resize(mark);
  return index;
}

int FamilyFor(TcpUtil::eAddressType type) {
  if (type == TcpUtil::ADDR_IPv4 || !TcpUtil::IsIPv6Supported()) return AF_INET;
  return type == TcpUtil::ADDR_IPv6 ? AF_INET6 : AF_UNSPEC;
}

}  // namespace

IPAddress_list TcpUtil::ResolveAll(std::string_view text, eAddressType type) {
  const std::optional<NameAndPort> parts = SplitPort(text);
  if (!parts || parts->name.size() > kLongestName) return {};
  std::string name(parts->name);
  const uint32_t scope_id = TakeZone(name);
  const int family = name == "255.255.255.255" ? AF_INET : FamilyFor(type);

  IPAddress_list addresses;
  const int flags = IsIPAddress(text, /*allow_port=*/true) ? AI_NUMERICHOST : 0;
  ForEachTcpAddress(name.c_str(), family, flags, [&](const addrinfo& found) {
    IPAddress& address = addresses.emplace_back(found.ai_addr, found.ai_addrlen);
    address.setPortNumber(parts->port);
    if (scope_id != 0) address.setScopeId(scope_id);
  });
  return addresses;
}

std::optional<IPAddress> TcpUtil::Resolve(std::string_view text, eAddressType type) {
  const IPAddress_list addresses = ResolveAll(text, type);
  return addresses.empty() ? std::nullopt : std::optional(addresses.front());
}

std::optional<IPAddress> TcpUtil::Resolve(std::string_view text, uint16_t port, eAddressType type) {
  std::optional<IPAddress> address = Resolve(text, type);
  if (address) address->setPortNumber(port);
  return address;
}

std::vector<std::string> TcpUtil::LookupHostNames(const IPAddress& address) {
  if (!address.isIPv4()) return {};
  const in_addr wanted{htonl(*address.ipv4())};
  hostent entry{};
  hostent* found = nullptr;
  int cause = 0;
  std::vector<char> room(1024);
  while (gethostbyaddr_r(&wanted, sizeof wanted, AF_INET, &entry, room.data(), room.size(), &found,
                         &cause) == ERANGE) {
    room.resize(2 * room.size());
  }
  if (found == nullptr) return {};
  std::vector<std::string> names = {found->h_name};
  for (char** alias = found->h_aliases; *alias != nullptr; ++alias) names.emplace_back(*alias);
  return names;
}

std::string TcpUtil::LookupHostName(const IPAddress& address) {
  const std::vector<std::string> names = LookupHostNames(address);
  return names.empty() ? std::string() : names.front();
}

std::vector<std::string> TcpUtil::LookupHostNames() {
  std::vector<std::string> names;
  const auto interfaces = GetNIList();
  for (const NetworkInterface& entry : *interfaces) {
    if (entry.isLoopback()) continue;
    for (std::string& name : LookupHostNames(entry._addr)) {
      if (std::ranges::count(names, name) == 0) names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace admintool
