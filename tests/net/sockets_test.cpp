#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ranges>

#include "base/streams/memory_streams.h"
#include "net/sockets/select_list.h"
#include "net/sockets/tcp_util.h"
#include "net/sockets/timed_socket.h"

namespace admintool {
namespace {

// Needs no IPv6 of the system.
IPAddress Address(const char* text, uint32_t scope = 0) {
  in6_addr v6{};
  return inet_pton(AF_INET6, text, &v6) == 1 ? IPAddress(v6, scope)
                                             : IPAddress(std::string_view(text));
}

TEST(Addresses, Kinds) {
  const struct {
    const char* text;
    e_IPv6AddressType type;
    bool is_private;
    const char* address_class = "";
  } kCases[] = {
      {"10.0.0.1", addrUnknown, true, "A"},     {"172.31.255.255", addrUnknown, true, "B"},
      {"172.32.0.1", addrUnknown, false, "B"},  {"192.168.1.1", addrUnknown, true, "C"},
      {"224.0.0.1", addrUnknown, false},        {"::ffff:10.0.0.1", addrIPv4Mapped, true},
      {"::1", addrIPv4Compatible, false},       {"::", addrReserved, false},
      {"fe80::1", addrLinkLocalUnicast, false}, {"fec0::1", addrSiteLocalUnicast, false},
      {"ff02::1", addrMulticast, false},        {"2001::1", addrGlobalUnicast, false},
      {"fd00::1", addrUnassigned, true},        {"100::1", addrUnassigned, false},
  };
  for (const auto& test : kCases) {
    const IPAddress address = Address(test.text);
    EXPECT_EQ(address.toString(), test.text);
    EXPECT_EQ(address.getIPv6AddressType(), test.type) << test.text;
    EXPECT_EQ(address.isPrivateNet(), test.is_private) << test.text;
    EXPECT_EQ(TcpUtil::GetClass(address), test.address_class);
  }
  EXPECT_EQ(TcpUtil::GetBroadcastAddressBasedOnClass(Address("172.16.5.7")).toString(),
            "172.16.255.255");
}

TEST(Addresses, SamenessAndScores) {
  EXPECT_TRUE(Address("10.1.2.3:80").sameIPAddress(Address("10.1.2.3:81")));
  EXPECT_TRUE(Address("::ffff:10.1.2.3").sameIPAddress(Address("10.1.2.3")));
  EXPECT_FALSE(Address("10.1.2.3").sameIPAddress(Address("2001::1")));
  EXPECT_TRUE(Address("fe80::1", 2).sameIPAddress(Address("fe80::1")));
  EXPECT_FALSE(Address("fe80::1", 2).sameIPAddress(Address("fe80::1", 3)));

  const std::tuple<const char*, const char*, int> kScores[] = {
      {"10.0.0.1", "127.0.0.1", 0}, {"10.0.0.1", "2001::1", 1},
      {"11.0.0.1", "10.0.0.1", 2},  {"10.0.0.1", "11.0.0.1", 3},
      {"12.0.0.1", "11.0.0.1", 4},  {"10.0.0.1", "192.168.0.1", 2},
      {"fd00::1", "fd00::2", 48},   {"::ffff:10.0.0.1", "10.0.1.1", 23},
  };
  for (const auto& [client, server, score] : kScores) {
    EXPECT_EQ(TcpUtil::CalcNetworkMatchScore(Address(client), Address(server)), score) << client;
  }
}

TEST(Addresses, Texts) {
  for (const char* text :
       {"1.2.3.4", "1..2.3", "1.2.3.4:80", "::1", "fe80::1%eth0", "::ffff:1.2.3.4", "[::1]:80",
        "(::1):80", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:1.2.3.4"}) {
    EXPECT_TRUE(TcpUtil::IsIPAddress(text, true)) << text;
    EXPECT_EQ(TcpUtil::IsIPAddress(text, false), TcpUtil::GetPortNumber(text) != 80) << text;
  }
  for (const char* text :
       {"1.2.3", "256.1.1.1", "1.2.3.4:70000", "1::2::3", "host", "12345::", "[::1", "1:2"}) {
    EXPECT_FALSE(TcpUtil::IsIPAddress(text, true)) << text;
  }
  for (const char* text : {"10.0.0.1:99999", "10.0.0.1:x", "1..2.3"})
    EXPECT_FALSE(Address(text).isValid());
  EXPECT_EQ(Address("255.255.255.255:").toString(true), "255.255.255.255:0");

  IPAddress scoped = Address("fe80::1", 3);
  scoped.setPortNumber(80);
  EXPECT_EQ(scoped.toString(true), "(fe80::1%3):80");
}

TEST(Interfaces, LongIndexesAndNamesAndWhatIsLocal) {
  const NetworkInterface_list list = ParseIPv6Interfaces(
      "fe800000000000000000000000000001 1a2 40 20 80 a-long-device\nbroken\n"
      "00000000000000000000000000000001 01 80 10 80       lo\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]._name, "a-long-device");
  EXPECT_EQ(list[0]._broadcast.toString(), "ff02::1%418");
  EXPECT_TRUE(list[1].isLoopback());

  TcpUtil::Fini();  // without Init, nothing
  ASSERT_TRUE(TcpUtil::Init());
  EXPECT_TRUE(TcpUtil::IsLocalIPAddress(Address("::ffff:127.0.0.1")));
  EXPECT_FALSE(TcpUtil::IsLocalIPAddress("127.0.0.2"));
  const auto before = TcpUtil::GetNIList();
  TcpUtil::UpdateNIList();
  TcpUtil::Fini();
  EXPECT_TRUE(std::ranges::any_of(*before, [](const NetworkInterface& entry) {
    return entry.isUp() && entry.isAddressInSameSubnet(Address("127.9.9.9"));
  }));
}

TEST(Interfaces, WhereAListenerCanBeReached) {
  ASSERT_TRUE(TcpUtil::Init());
  IPAddress_list list;
  TcpUtil::AddListenerAddrToList(list, Address("10.1.2.3:99"));
  IPAddress wildcard = IPAddress::use_INADDR_ANY(false);
  wildcard.setPortNumber(7);
  TcpUtil::AddListenerAddrToList(list, wildcard);
  const auto interfaces = TcpUtil::GetNIList();
  ASSERT_EQ(list.size(), 1 + std::ranges::count_if(*interfaces, [](const NetworkInterface& entry) {
                           return !entry.isLoopback();
                         }));
  EXPECT_EQ(list[0].toString(true), "10.1.2.3:99");
  EXPECT_TRUE(std::ranges::none_of(list, &IPAddress::isLoopback));
  EXPECT_TRUE(std::ranges::all_of(list | std::views::drop(1), [](const IPAddress& entry) {
    return entry.getPortNumber() == 7;
  }));

  char text[64];
  UTBufOStream stream(text, sizeof text);
  bool first = true;
  TcpUtil::ListenerAddrToUTOStream(stream, first, Address("10.1.2.3:99"));
  TcpUtil::ListenerAddrToUTOStream(stream, first, IPAddress(in6addr_loopback));
  EXPECT_FALSE(first);
  EXPECT_EQ(std::string_view(text, stream.Length()), "10.1.2.3:99;(::1):0");

  NetworkInterface entry;
  entry._mac_addr = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(entry.getMACAddress(), "5e:4d:3c:2b:1a:00");
  EXPECT_EQ(entry.getMACAddressInTransOrder("-"), "00-1a-2b-3c-4d-5e");
  EXPECT_GE(NetworkInterface::getNumNICs(), 1);
  EXPECT_EQ(TcpUtil::LookupHostName(Address("127.0.0.1")), "localhost");
  TcpUtil::Fini();
}

TEST(Sockets, TimeLimitsHoldForBothDirections) {
  Socket listener(Socket::SOCK_TCP, false);
  ASSERT_EQ(listener.bind(TcpUtil::GetLoopbackIPAddress(false)), 0);
  ASSERT_EQ(listener.listen(1), 0);
  TimedSocket client(Socket(Socket::SOCK_TCP, false), 60'000);
  ASSERT_EQ(client.connect(IPAddress(listener)), 0);
  IPAddress peer;
  Socket server;
  ASSERT_EQ(listener.accept(peer, server), 0);
  EXPECT_TRUE(server.is_tcp() && peer.isLoopback());
  EXPECT_EQ(Socket(Socket::SOCK_UD, false).getType(), Socket::SOCK_UD);
  TcpUtil::Init();
  if (TcpUtil::IsIPv6Supported()) {  // an accepted socket has the family of its peer
    Socket listener6(Socket::SOCK_TCP, true);
    ASSERT_EQ(listener6.bind(TcpUtil::GetLoopbackIPAddress(true)), 0);
    ASSERT_EQ(listener6.listen(1), 0);
    Socket client6(Socket::SOCK_TCP, true);
    ASSERT_EQ(client6.connect(IPAddress(listener6)), 0);
    Socket accepted6;
    ASSERT_EQ(listener6.accept(peer, accepted6), 0);
    EXPECT_TRUE(accepted6.isIPv6() && accepted6.is_tcp() && peer.isIPv6());
    EXPECT_FALSE(server.isIPv6());
  }
  TcpUtil::Fini();

  client.setTimeout(1);
  std::vector<uint8_t> bytes(64 << 20);
  EXPECT_EQ(client.recv(bytes), -1);
  EXPECT_EQ(client.getLastError().get_code(), ETIMEDOUT);
  const ssize_t sent = client.send_with_yield(bytes, [] { return false; });
  EXPECT_TRUE(sent > 0 && sent < std::ssize(bytes));
  EXPECT_EQ(client.send(bytes), -1);
  EXPECT_TRUE(client.didTimeout());

  SelectList waiting;
  waiting.addReadSocket(server);
  waiting.addReadSocket(listener);
  EXPECT_EQ(waiting.select_us(60'000'000), 1);
  EXPECT_EQ(waiting.read_list(), SelectList::Socket_list{&server});
  int steps = 0;
  EXPECT_EQ(SelectList([&](uint32_t) { return ++steps; }).select_us(700'000), 0);
  EXPECT_EQ(steps, 3);
}

// The connection goes on behind a signal, and a second connect would only answer EALREADY.
TEST(Sockets, AConnectOutlastsASignal) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};  // and no SA_RESTART
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &before), 0);
  Socket listener(Socket::SOCK_TCP, false);
  ASSERT_EQ(listener.bind(TcpUtil::GetLoopbackIPAddress(false)), 0);
  ASSERT_EQ(listener.listen(0), 0);
  Socket queued(Socket::SOCK_TCP, false);
  ASSERT_EQ(queued.connect(IPAddress(listener)), 0);  // fills the queue, so the next one waits

  const pthread_t connecting = pthread_self();
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(connecting, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    IPAddress peer;
    Socket accepted;
    listener.accept(peer, accepted);
  });
  Socket client(Socket::SOCK_TCP, false);
  EXPECT_EQ(client.connect(IPAddress(listener)), 0) << std::strerror(errno);
  helper.join();
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(Sockets, Datagrams) {
  TimedSocket receiver(UdpSocket(false), 1);
  ASSERT_EQ(receiver.bind(TcpUtil::GetLoopbackIPAddress(false)), 0);
  uint8_t buffer[8];
  IPAddress from;
  EXPECT_EQ(receiver.recv(buffer, from), -1);
  EXPECT_TRUE(receiver.didTimeout());

  UdpSocket sender(false);
  receiver.setTimeout(0);
  EXPECT_EQ(sender.send(AsBytes("ping"), IPAddress(receiver)), 4);
  EXPECT_EQ(receiver.recv(buffer, from), 4);
  EXPECT_EQ(from.getPortNumber(), IPAddress(sender).getPortNumber());

  // The same exchange in the system's address layout.
  sockaddr_storage to{};
  const IPAddress target(receiver);
  std::memcpy(&to, target.address(), target.length());
  EXPECT_EQ(sender.send(AsBytes("pong"), &to, target.length()), 4);
  sockaddr_storage raw_from{};
  socklen_t raw_length = sizeof raw_from;
  EXPECT_EQ(receiver.recv(buffer, &raw_from, &raw_length), 4);
  EXPECT_EQ(IPAddress(reinterpret_cast<sockaddr*>(&raw_from), raw_length).getPortNumber(),
            IPAddress(sender).getPortNumber());
  EXPECT_TRUE(sender == sender);
  EXPECT_FALSE(sender == receiver);
}

}  // namespace
}  // namespace admintool
