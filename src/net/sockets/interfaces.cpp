#include "net/sockets/interfaces.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/text/trim.h"
#include "net/sockets/socket.h"
#include "net/sockets/system_calls.h"
#include "net/sockets/tcp_util.h"
#include "net/text.h"

namespace admintool {
namespace {

constexpr char kDevicesFile[] = "/proc/net/dev";
constexpr char kIPv6File[] = "/proc/net/if_inet6";

// Empty when the file cannot be read.
std::string ReadSystemFile(const char* path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<std::string> DeviceNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon != line.npos) names.emplace_back(TrimLeft(std::string_view(line).substr(0, colon)));
  }
  return names;
}

// Puts questions about one device to the kernel.
class Device {
 public:
  explicit Device(const std::string& name) : name_(name) {}

  std::optional<int> _getFlags() const {
    const std::optional<ifreq> answer = Ask(SIOCGIFFLAGS);
    return answer ? std::optional<int>(static_cast<uint16_t>(answer->ifr_flags)) : std::nullopt;
  }

  IPAddress Address(unsigned long request) const {
    std::optional<ifreq> answer = Ask(request);
    if (!answer) return {};
    answer->ifr_addr.sa_family = AF_INET;  // which some drivers leave out
    return {&answer->ifr_addr, sizeof answer->ifr_addr};
  }

 private:
  std::optional<ifreq> Ask(unsigned long request) const {
    ifreq question{};
    name_.copy(question.ifr_name, sizeof question.ifr_name - 1);
    if (unix_ioctl(socket_.getSocket(), request, &question) != 0) return std::nullopt;
    return question;
  }

  const std::string& name_;
  UdpSocket socket_{/*use_ipv6=*/false};
};

// The device's primary IPv4 address, if it has one.
std::optional<NetworkInterface> _getInterfaceInfo(const std::string& name) {
  const Device device(name);
  const std::optional<int> flags = device._getFlags();
  NetworkInterface entry{name, device.Address(SIOCGIFADDR), device.Address(SIOCGIFNETMASK)};
  if (!flags || !entry._addr.isValid()) return std::nullopt;
  entry._flags = *flags;
  entry._ifIndex = if_nametoindex(name.c_str());
  entry._broadcast = entry.hasBroadcast()
                         ? device.Address(SIOCGIFBRDADDR)
                         : IPAddress(*entry._addr.ipv4() | ~entry._mask.ipv4().value_or(0));
  return entry;
}

NetworkInterface MadeUpLoopback(const IPAddress& address) {
  NetworkInterface entry{"lo0"};
  entry.setIPAddress(address);
  if (address.isIPv6()) entry._broadcast = address;
  return entry;
}

std::optional<in6_addr> ParseHexAddress(std::string_view digits) {
  in6_addr address{};
  if (digits.size() != 2 * sizeof address) return std::nullopt;
  for (size_t i = 0; i < sizeof address; ++i) {
    const std::optional<uint8_t> byte = ParseWholeNumber<uint8_t>(digits.substr(2 * i, 2), 16);
    if (!byte) return std::nullopt;
    address.s6_addr[i] = *byte;
  }
  return address;
}

template <typename Iterator>
std::string JoinHex(Iterator byte, Iterator end, std::string_view separator) {
  std::string text = SSConvertUint32ToZeroPaddedHexString(2, *byte);
  while (++byte != end) text.append(separator) += SSConvertUint32ToZeroPaddedHexString(2, *byte);
  return text;
}

}  // namespace

void NetworkInterface::setIPAddress(const IPAddress& address) {
  _addr = address;
  _mask = address.isIPv4() ? TcpUtil::GetSubnetMaskBasedOnClass(address) : IPAddress();
  _broadcast = TcpUtil::GetBroadcastAddressBasedOnClass(address);
}

void NetworkInterface::setNetMask(const IPAddress& mask) {
  if (mask.isIPv4()) _mask = mask;
}

bool NetworkInterface::isAddressInSameSubnet(const IPAddress& address) const {
  return address.isIPv4() && _addr.isIPv4() && _mask.isIPv4() &&
         ((*address.ipv4() ^ *_addr.ipv4()) & *_mask.ipv4()) == 0;
}

std::string NetworkInterface::getMACAddress() const {
  return JoinHex(_mac_addr.rbegin(), _mac_addr.rend(), ":");
}

std::string NetworkInterface::getMACAddressInTransOrder(std::string_view separator) const {
  return JoinHex(_mac_addr.begin(), _mac_addr.end(), separator);
}

int NetworkInterface::getNumNICs() {
  const std::string devices = ReadSystemFile(kDevicesFile);
  if (devices.empty()) return -1;
  return static_cast<int>(DeviceNames(devices).size() +
                          std::ranges::count(ReadSystemFile(kIPv6File), '\n'));
}

NetworkInterface_list ParseIPv6Interfaces(const std::string& text) {
  NetworkInterface_list list;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    NetworkInterface entry;
    std::string digits;
    std::string skipped;  // prefix length, scope, and the address's own flags
    std::istringstream fields(line);
    fields >> digits >> std::hex >> entry._ifIndex >> skipped >> skipped >> skipped >> entry._name;
    const std::optional<in6_addr> address = ParseHexAddress(digits);
    if (!fields || !address) continue;
    entry.setIPAddress(IPAddress(*address, entry._ifIndex));
    if (entry._addr.isLoopback()) entry._broadcast = entry._addr;
    list.push_back(std::move(entry));
  }
  return list;
}

NetworkInterface_list ReadInterfaces(bool with_ipv6) {
  NetworkInterface_list list;
  for (const std::string& name : DeviceNames(ReadSystemFile(kDevicesFile))) {
    if (auto entry = _getInterfaceInfo(name)) list.push_back(std::move(*entry));
  }
  for (NetworkInterface& entry : ParseIPv6Interfaces(with_ipv6 ? ReadSystemFile(kIPv6File) : "")) {
    entry._flags = Device(entry._name)._getFlags().value_or(0);
    list.push_back(std::move(entry));
  }
  if (std::ranges::none_of(list, &NetworkInterface::isLoopback)) {
    list.push_back(MadeUpLoopback(IPAddress(INADDR_LOOPBACK)));
    if (with_ipv6) list.push_back(MadeUpLoopback(IPAddress(in6addr_loopback)));
  }
  return list;
}

}  // namespace admintool
