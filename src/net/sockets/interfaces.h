// The machine's network interfaces, one entry for each address.
#pragma once

#include <net/if.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "net/sockets/ip_address.h"

namespace admintool {

struct NetworkInterface {
  bool isUp() const { return (_flags & IFF_UP) != 0; }
  bool hasBroadcast() const { return (_flags & IFF_BROADCAST) != 0; }
  bool isLoopback() const {
    return _flags != 0 ? (_flags & IFF_LOOPBACK) != 0 : _addr.isLoopback();
  }

  // Also sets the mask and the broadcast address, from the address's class.
  void setIPAddress(const IPAddress& address);
  // Ignores a mask that is not IPv4.
  void setNetMask(const IPAddress& mask);
  // For IPv4 only.
  bool isAddressInSameSubnet(const IPAddress& address) const;

  // The hardware address in hexadecimal: last byte first and joined by ":", or first byte first.
  std::string getMACAddress() const;
  std::string getMACAddressInTransOrder(std::string_view separator) const;

  // How many entries the system lists; -1 when it does not say.
  static int getNumNICs();

  std::string _name;
  IPAddress _addr;
  IPAddress _mask;                     // invalid for IPv6
  IPAddress _broadcast;                // for IPv6, all nodes of the link
  std::array<uint8_t, 6> _mac_addr{};  // never filled in
  uint32_t _ifIndex = 0;
  int _flags = 0;
};

using NetworkInterface_list = std::vector<NetworkInterface>;

// Asks the system. There is always a loopback entry, made up if need be.
NetworkInterface_list ReadInterfaces(bool with_ipv6);

// The entries for a text in the form of /proc/net/if_inet6, without their flags.
NetworkInterface_list ParseIPv6Interfaces(const std::string& text);

}  // namespace admintool
