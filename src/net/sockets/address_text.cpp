#include <arpa/inet.h>

#include <algorithm>

#include "base/text/ascii.h"
#include "net/sockets/tcp_util.h"
#include "net/text.h"

namespace admintool {
namespace {

constexpr uint32_t kLargestShownScope = 999;

// An empty number counts as 0.
template <typename T>
std::optional<T> ParseNumberOrEmpty(std::string_view text) {
  return text.empty() ? T{0} : ParseWholeNumber<T>(text);
}

// What follows an address: nothing, or a colon and a port.
std::optional<uint16_t> ParsePortSuffix(std::string_view suffix) {
  if (suffix.empty()) return 0;
  return suffix.starts_with(':') ? ParseNumberOrEmpty<uint16_t>(suffix.substr(1)) : std::nullopt;
}

struct Bracketed {
  std::string_view inside;
  std::string_view suffix;
};

std::optional<Bracketed> Unbracket(std::string_view text) {
  if (!text.starts_with('[') && !text.starts_with('(')) return Bracketed{text};
  const size_t close = text.find_first_of("])");
  if (close == text.npos) return std::nullopt;
  return Bracketed{text.substr(1, close - 1), text.substr(close + 1)};
}

bool IsHexGroup(std::string_view group) {
  return !group.empty() && group.size() <= 4 && ParseWholeNumber<uint16_t>(group, 16);
}

// How many 16-bit groups a run such as "1:2:10.0.0.1" stands for; nothing if it is no such run.
std::optional<size_t> CountGroups(std::string_view run, bool ends_address) {
  if (run.empty()) return 0;
  size_t count = 0;
  for (size_t colon = 0; (colon = run.find(':')) != run.npos; run.remove_prefix(colon + 1)) {
    if (!IsHexGroup(run.substr(0, colon))) return std::nullopt;
    ++count;
  }
  if (IsHexGroup(run)) return count + 1;
  return ends_address && TcpUtil::IsIPv4Address(run, false) ? std::optional(count + 2)
                                                            : std::nullopt;
}

bool IsBareIPv6Address(std::string_view text) {
  constexpr size_t kGroups = 8;
  const std::string_view address = text.substr(0, text.find('%'));
  const std::string_view zone = text.substr(std::min(address.size() + 1, text.size()));
  if (!std::ranges::all_of(zone, [](char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }))
    return false;

  const size_t gap = address.find("::");
  if (gap == address.npos) return CountGroups(address, true) == kGroups;
  const std::optional<size_t> before = CountGroups(address.substr(0, gap), false);
  const std::optional<size_t> after = CountGroups(address.substr(gap + 2), true);
  return before && after && *before + *after < kGroups;
}

}  // namespace

bool TcpUtil::IsIPv4Address(std::string_view text, bool allow_port) {
  std::string_view numbers = text.substr(0, allow_port ? text.find(':') : text.npos);
  if (!ParsePortSuffix(text.substr(numbers.size()))) return false;
  for (int dots = 0; dots < 3; ++dots) {
    const size_t dot = numbers.find('.');
    if (dot == numbers.npos || !ParseNumberOrEmpty<uint8_t>(numbers.substr(0, dot))) return false;
    numbers.remove_prefix(dot + 1);
  }
  return ParseNumberOrEmpty<uint8_t>(numbers).has_value();
}

bool TcpUtil::IsIPv6Address(std::string_view text, bool allow_port) {
  const std::optional<Bracketed> parts = Unbracket(text);
  return parts && IsBareIPv6Address(parts->inside) &&
         (parts->suffix.empty() || (allow_port && ParsePortSuffix(parts->suffix)));
}

std::optional<TcpUtil::NameAndPort> TcpUtil::SplitPort(std::string_view text) {
  const std::string_view name = text.substr(0, text.find(':'));
  const Bracketed parts = IsIPv6Address(text, /*allow_port=*/true)
                              ? *Unbracket(text)
                              : Bracketed{name, text.substr(name.size())};
  const std::optional<uint16_t> port = ParsePortSuffix(parts.suffix);
  return port ? std::optional(NameAndPort{parts.inside, *port}) : std::nullopt;
}

uint16_t TcpUtil::GetPortNumber(std::string_view text) {
  return SplitPort(text).value_or(NameAndPort()).port;
}

std::string TcpUtil::AddressToString(const IPAddress& address, bool include_port,
                                     bool include_scope) {
  if (!address.isValid()) return {};
  char digits[INET6_ADDRSTRLEN];
  const in_addr v4{htonl(address.ipv4().value_or(0))};
  std::string text = address.isIPv4() ? inet_ntop(AF_INET, &v4, digits, sizeof digits)
                                      : inet_ntop(AF_INET6, &address.ipv6(), digits, sizeof digits);
  const uint32_t scope = address.getScopeId();
  if (include_scope && scope != 0 && scope <= kLargestShownScope)
    text += '%' + std::to_string(scope);
  if (!include_port) return text;
  return (address.isIPv6() ? '(' + text + ')' : text) + ':' +
         std::to_string(address.getPortNumber());
}

std::string TcpUtil::AddressToString(std::string_view text) {
  return AddressToString(IPAddress(text), /*include_port=*/false, /*include_scope=*/true);
}

std::string TcpUtil::AddressToString(std::string_view text, uint16_t port) {
  return AddressToString(Resolve(text, port, ADDR_BOTH).value_or(IPAddress()), true, true);
}

}  // namespace admintool
