#include "net/sockets/ip_address.h"

#include <algorithm>
#include <cstring>

#include "net/sockets/socket.h"
#include "net/sockets/tcp_util.h"

namespace admintool {
namespace {

constexpr size_t kEmbeddedOffset = 12;

e_IPv6AddressType TypeByPrefix(uint8_t first, uint8_t second) {
  if (first >= 0x20 && first <= 0x3F) return addrGlobalUnicast;
  if (first == 0xFE && second >= 0xC0) return addrSiteLocalUnicast;
  if (first == 0xFE && second >= 0x80) return addrLinkLocalUnicast;
  if (first == 0xFF) return addrMulticast;
  return first <= 0x05 && first != 0x01 ? addrReserved : addrUnassigned;
}

}  // namespace

IPAddress::IPAddress(std::string_view text)
    : IPAddress(TcpUtil::Resolve(text, TcpUtil::ADDR_BOTH).value_or(IPAddress())) {}

IPAddress::IPAddress(const sockaddr* address, socklen_t length) {
  std::memcpy(&_sa, address, std::min<size_t>(length, sizeof _sa));
}

IPAddress::IPAddress(uint32_t address) { _sa.v4 = {AF_INET, 0, {htonl(address)}}; }

IPAddress::IPAddress(const in6_addr& address, uint32_t scope_id) {
  _sa.v6 = {AF_INET6, 0, 0, address, scope_id};
}

IPAddress::IPAddress(Socket& socket) { socket.getsockname(*this); }

IPAddress IPAddress::use_INADDR_ANY(bool ipv6) {
  return ipv6 ? IPAddress(in6addr_any) : IPAddress(INADDR_ANY);
}

std::optional<uint32_t> IPAddress::ipv4() const {
  return isIPv4() ? std::optional(ntohl(_sa.v4.sin_addr.s_addr)) : std::nullopt;
}

void IPAddress::setScopeId(uint32_t scope_id) {
  if (isIPv6()) _sa.v6.sin6_scope_id = scope_id;
}

std::string IPAddress::toString(bool include_port, bool resolve_hostname,
                                bool include_scope) const {
  const std::string name = resolve_hostname ? TcpUtil::LookupHostName(*this) : std::string();
  if (name.empty()) return TcpUtil::AddressToString(*this, include_port, include_scope);
  return include_port ? name + ':' + std::to_string(getPortNumber()) : name;
}

bool IPAddress::sameIPAddress(const IPAddress& other) const {
  if (!isValid() || !other.isValid()) return false;
  if (isIPv4()) return ipv4() == (other.isIPv4() ? other : other.getIPv4EmbeddedAddress()).ipv4();
  if (other.isIPv4()) return other.sameIPAddress(*this);
  const bool scopes_differ =
      getScopeId() != 0 && other.getScopeId() != 0 && getScopeId() != other.getScopeId();
  return !scopes_differ && IN6_ARE_ADDR_EQUAL(&ipv6(), &other.ipv6());
}

e_IPv6AddressType IPAddress::getIPv6AddressType() const {
  if (!isIPv6()) return addrUnknown;
  const uint8_t* const bytes = ipv6().s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&ipv6())) return addrIPv4Mapped;
  if (IN6_IS_ADDR_V4COMPAT(&ipv6()) || isLoopback()) return addrIPv4Compatible;
  return TypeByPrefix(bytes[0], bytes[1]);
}

IPAddress IPAddress::getIPv4EmbeddedAddress() const {
  const e_IPv6AddressType type = getIPv6AddressType();
  if (type != addrIPv4Mapped && type != addrIPv4Compatible) return {};
  return IPAddress(LoadBig<uint32_t>(ipv6().s6_addr + kEmbeddedOffset));
}

bool IPAddress::isLoopback() const {
  return isIPv6() ? IN6_IS_ADDR_LOOPBACK(&ipv6()) : ipv4() == INADDR_LOOPBACK;
}

bool IPAddress::isPrivateNet() const {
  if (const std::optional<uint32_t> v4 = (isIPv6() ? getIPv4EmbeddedAddress() : *this).ipv4()) {
    // 10/8, 172.16/12 and 192.168/16
    return *v4 >> 24 == 10 || *v4 >> 20 == 0xAC1 || *v4 >> 16 == 0xC0A8;
  }
  return isIPv6() && (ipv6().s6_addr[0] & 0xFE) == 0xFC;
}

}  // namespace admintool
