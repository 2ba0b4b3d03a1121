#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/sockets/interfaces.h"
#include "net/sockets/ip_address.h"

namespace admintool {

class UTOStream;

// Network utilities, for any thread. An address as text may carry a port: "10.0.0.1:80",
// "host:80", "[::1]:80" or "(fe80::1%eth0):80".
class TcpUtil {
 public:
  enum eAddressType { ADDR_IPv4 = 0, ADDR_IPv6 = 1, ADDR_BOTH = 2 };

  // Counted. The first Init finds out whether there is IPv6, which until then there is not. The
  // last Fini forgets the interfaces.
  static bool Init();
  static void Fini();
  static bool IsIPv6Supported();

  // ---- Interfaces (tcp_util.cpp) ----

  // Read on first use. A list never changes: UpdateNIList makes a new one, in which the entries
  // that still exist keep their order, and says whether it differs.
  static std::shared_ptr<const NetworkInterface_list> GetNIList();
  static bool UpdateNIList();

  static std::optional<NetworkInterface> FindInterfaceByIPAddress(const IPAddress& address);
  // Whether it is the address of an interface; 127.0.0.2 and secondary addresses are not.
  static bool IsLocalIPAddress(const IPAddress& address);
  static bool IsLocalIPAddress(std::string_view literal);
  static IPAddress GetLoopbackIPAddress(bool ipv6);

  // Where a listener can be reached: its address, or for a wildcard that of every interface but the
  // loopback. The second writes them with ";" before each unless `first`, which it then clears.
  static void AddListenerAddrToList(IPAddress_list& list, const IPAddress& address);
  static void ListenerAddrToUTOStream(UTOStream& stream, bool& first, const IPAddress& address);

  // ---- Names (resolver.cpp) ----

  static std::optional<IPAddress> Resolve(std::string_view text, eAddressType type);
  static std::optional<IPAddress> Resolve(std::string_view text, uint16_t port, eAddressType type);
  static IPAddress_list ResolveAll(std::string_view text, eAddressType type);

  // The official name and then the aliases, for IPv4 only. The last form covers every interface but
  // the loopback.
  static std::string LookupHostName(const IPAddress& address);
  static std::vector<std::string> LookupHostNames(const IPAddress& address);
  static std::vector<std::string> LookupHostNames();

  // ---- Text (address_text.cpp) ----

  static bool IsIPv4Address(std::string_view text, bool allow_port);
  static bool IsIPv6Address(std::string_view text, bool allow_port);
  static bool IsIPAddress(std::string_view text, bool allow_port) {
    return IsIPv4Address(text, allow_port) || IsIPv6Address(text, allow_port);
  }

  struct NameAndPort {
    std::string_view name;
    uint16_t port = 0;
  };
  // Nothing when what stands in the port's place is not one.
  static std::optional<NameAndPort> SplitPort(std::string_view text);
  static uint16_t GetPortNumber(std::string_view text);

  // Empty for an invalid address, or a text that does not resolve.
  static std::string AddressToString(const IPAddress& address, bool include_port,
                                     bool include_scope);
  static std::string AddressToString(std::string_view text);
  static std::string AddressToString(std::string_view text, uint16_t port);

  // ---- Arithmetic (address_classes.cpp) ----

  // "A", "B" or "C"; empty for any other address.
  static std::string_view GetClass(const IPAddress& address);
  static IPAddress GetSubnetMaskBasedOnClass(const IPAddress& address);
  static IPAddress GetBroadcastAddressBasedOnClass(const IPAddress& address);
  // How well a server's address suits a client; higher is better, and 0 is of no use.
  static int CalcNetworkMatchScore(const IPAddress& client, const IPAddress& server);
};

}  // namespace admintool
