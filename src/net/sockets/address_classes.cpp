#include <bit>
#include <cstring>

#include "net/sockets/tcp_util.h"

namespace admintool {
namespace {

struct AddressClass {
  std::string_view name;
  uint32_t mask;
};

// By the number of one bits with which the address begins.
constexpr AddressClass kClasses[] = {{"A", 0xFF000000}, {"B", 0xFFFF0000}, {"C", 0xFFFFFF00}};
constexpr AddressClass kNoClass = {"", 0xFFFFFFFF};

const AddressClass& ClassOf(const IPAddress& address) {
  const size_t ones = std::countl_one(address.ipv4().value_or(INADDR_NONE));
  return ones < std::size(kClasses) ? kClasses[ones] : kNoClass;
}

enum Score {
  kUnreachable = 0,
  kUnknown = 1,
  kOtherPrivateNet = 2,
  kPublicFromPrivate = 3,
  kBothPublic = 4,
  kAnyServer = 5,
};

// Where they share a network, the number of leading bits that they have in common.
int ScorePrivatePair(const IPAddress& client, const IPAddress& server) {
  if (client.isIPv4()) {
    const int shared = std::countl_zero(*client.ipv4() ^ *server.ipv4());
    return shared >= 8 ? shared : kOtherPrivateNet;
  }
  constexpr int kSitePrefixBytes = 6;
  const bool same_site = std::memcmp(&client.ipv6(), &server.ipv6(), kSitePrefixBytes) == 0;
  return same_site ? 8 * kSitePrefixBytes : kOtherPrivateNet;
}

}  // namespace

std::string_view TcpUtil::GetClass(const IPAddress& address) { return ClassOf(address).name; }

IPAddress TcpUtil::GetSubnetMaskBasedOnClass(const IPAddress& address) {
  return IPAddress(ClassOf(address).mask);
}

IPAddress TcpUtil::GetBroadcastAddressBasedOnClass(const IPAddress& address) {
  if (address.isIPv6()) {
    in6_addr all_nodes{};  // ff02::1
    all_nodes.s6_addr[0] = 0xFF;
    all_nodes.s6_addr[1] = 0x02;
    all_nodes.s6_addr[15] = 0x01;
    return IPAddress(all_nodes, address.getScopeId());
  }
  const uint32_t own = address.ipv4().value_or(INADDR_ANY);
  return IPAddress(own == INADDR_ANY ? INADDR_BROADCAST : own | ~ClassOf(address).mask);
}

int TcpUtil::CalcNetworkMatchScore(const IPAddress& client, const IPAddress& server) {
  if (!client.isValid()) return kUnknown;
  if (!server.isValid()) return kAnyServer;
  if (server.isLoopback() || server.getIPv6AddressType() == addrLinkLocalUnicast)
    return kUnreachable;

  const IPAddress embedded = client.getIPv4EmbeddedAddress();
  const IPAddress& caller = embedded.isValid() ? embedded : client;
  if (caller.isIPv6() != server.isIPv6()) return kUnknown;
  if (!server.isPrivateNet()) return caller.isPrivateNet() ? kPublicFromPrivate : kBothPublic;
  return caller.isPrivateNet() ? ScorePrivatePair(caller, server) : kOtherPrivateNet;
}

}  // namespace admintool
