#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admintool {

class Socket;

enum e_IPv6AddressType {
  addrUnknown = 0,
  addrReserved = 1,
  addrUnassigned = 2,
  addrGlobalUnicast = 3,
  addrLinkLocalUnicast = 4,
  addrSiteLocalUnicast = 5,
  addrMulticast = 6,
  addrIPv4Mapped = 7,
  addrIPv4Compatible = 8,  // which ::1 counts as
};

// An IPv4 or IPv6 address with a port, or nothing usable.
class IPAddress {
 public:
  IPAddress() = default;
  // Resolves the text, as TcpUtil::Resolve does.
  explicit IPAddress(std::string_view text);
  IPAddress(const sockaddr* address, socklen_t length);
  // IPv4, in host order.
  explicit IPAddress(uint32_t address);
  explicit IPAddress(const in6_addr& address, uint32_t scope_id = 0);
  // The socket's own end.
  explicit IPAddress(Socket& socket);

  // The wildcard address.
  static IPAddress use_INADDR_ANY(bool ipv6);

  bool isValid() const { return isIPv4() || isIPv6(); }
  bool isIPv4() const { return _sa.any.sa_family == AF_INET; }
  bool isIPv6() const { return _sa.any.sa_family == AF_INET6; }
  const sockaddr* address() const { return &_sa.any; }
  socklen_t length() const { return isIPv4() ? sizeof _sa.v4 : sizeof _sa.v6; }

  // In host order; nothing unless this is an IPv4 address.
  std::optional<uint32_t> ipv4() const;
  // Only for an IPv6 address.
  const in6_addr& ipv6() const { return _sa.v6.sin6_addr; }

  uint16_t getPortNumber() const { return isValid() ? ntohs(_sa.v4.sin_port) : 0; }
  void setPortNumber(uint16_t port) { _sa.v4.sin_port = htons(port); }
  uint32_t getScopeId() const { return isIPv6() ? _sa.v6.sin6_scope_id : 0; }
  void setScopeId(uint32_t scope_id);

  // Empty when invalid. With `resolve_hostname`, the host's name if it has one.
  std::string toString(bool include_port = false, bool resolve_hostname = false,
                       bool include_scope = true) const;

  // Ports never count, and scopes only when both have one. An IPv6 address that embeds an IPv4 one
  // is the same as that.
  bool sameIPAddress(const IPAddress& other) const;
  bool is_INADDR_ANY_v4() const { return sameIPAddress(use_INADDR_ANY(false)); }
  bool is_INADDR_ANY_v6() const { return sameIPAddress(use_INADDR_ANY(true)); }

  e_IPv6AddressType getIPv6AddressType() const;
  // Invalid unless the type is addrIPv4Mapped or addrIPv4Compatible.
  IPAddress getIPv4EmbeddedAddress() const;
  // Exactly 127.0.0.1 or ::1.
  bool isLoopback() const;
  bool isPrivateNet() const;

 private:
  union {
    sockaddr_in6 v6;
    sockaddr_in v4;  // with its port in the same place
    sockaddr any;
  } _sa{};
};

using IPAddress_list = std::vector<IPAddress>;

}  // namespace admintool
