#include "net/sockets/tcp_util.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/streams/output_stream.h"
#include "base/thread/mutex.h"
#include "net/sockets/socket.h"

namespace admintool {
namespace {

Mutex NICritSect;  // guards the two below
int SingletonNeedsFini = 0;
std::shared_ptr<const NetworkInterface_list> NIList;

std::atomic<bool> _ipv6Supported = false;

const NetworkInterface* Find(const NetworkInterface_list& list, const IPAddress& address) {
  const auto entry = std::ranges::find_if(list, [&](const NetworkInterface& candidate) {
    return candidate._addr.sameIPAddress(address);
  });
  return entry != list.end() ? &*entry : nullptr;
}

}  // namespace

bool TcpUtil::Init() {
  const std::lock_guard lock(NICritSect);
  if (SingletonNeedsFini++ == 0 && Socket().init(AF_INET6, SOCK_STREAM, IPPROTO_TCP)) {
    _ipv6Supported = true;
  }
  return true;
}

void TcpUtil::Fini() {
  const std::lock_guard lock(NICritSect);
  if (SingletonNeedsFini > 0 && --SingletonNeedsFini == 0) NIList.reset();
}

bool TcpUtil::IsIPv6Supported() { return _ipv6Supported; }

std::shared_ptr<const NetworkInterface_list> TcpUtil::GetNIList() {
  const std::lock_guard lock(NICritSect);
  if (!NIList) NIList = std::make_shared<NetworkInterface_list>(ReadInterfaces(IsIPv6Supported()));
  return NIList;
}

bool TcpUtil::UpdateNIList() {
  const NetworkInterface_list fresh = ReadInterfaces(IsIPv6Supported());
  const std::lock_guard lock(NICritSect);
  NetworkInterface_list merged = NIList ? *NIList : NetworkInterface_list();
  bool changed = std::erase_if(merged, [&](auto& entry) { return !Find(fresh, entry._addr); }) > 0;
  for (const NetworkInterface& entry : fresh) {
    if (Find(merged, entry._addr) != nullptr) continue;
    merged.push_back(entry);
    changed = true;
  }
  NIList = std::make_shared<NetworkInterface_list>(std::move(merged));
  return changed;
}

std::optional<NetworkInterface> TcpUtil::FindInterfaceByIPAddress(const IPAddress& address) {
  const auto list = GetNIList();
  const NetworkInterface* entry = Find(*list, address);
  return entry != nullptr ? std::optional(*entry) : std::nullopt;
}

bool TcpUtil::IsLocalIPAddress(const IPAddress& address) {
  return Find(*GetNIList(), address) != nullptr;
}

bool TcpUtil::IsLocalIPAddress(std::string_view literal) {
  if (!IsIPAddress(literal, /*allow_port=*/true)) return false;
  const IPAddress address(literal);
  return address.isLoopback() || IsLocalIPAddress(address);
}

IPAddress TcpUtil::GetLoopbackIPAddress(bool ipv6) {
  return ipv6 && IsIPv6Supported() ? IPAddress(in6addr_loopback) : IPAddress(INADDR_LOOPBACK);
}

void TcpUtil::AddListenerAddrToList(IPAddress_list& list, const IPAddress& address) {
  if (!address.is_INADDR_ANY_v4() && !address.is_INADDR_ANY_v6()) return list.push_back(address);
  const auto interfaces = GetNIList();
  for (const NetworkInterface& entry : *interfaces) {
    if (!entry.isLoopback()) list.emplace_back(entry._addr).setPortNumber(address.getPortNumber());
  }
}

void TcpUtil::ListenerAddrToUTOStream(UTOStream& stream, bool& first, const IPAddress& address) {
  IPAddress_list list;
  AddListenerAddrToList(list, address);
  for (const IPAddress& reachable : list) {
    if (!std::exchange(first, false)) stream << ';';
    stream << AddressToString(reachable, /*include_port=*/true, /*include_scope=*/false);
  }
}

}  // namespace admintool
