#include "net/sockets/select_list.h"

#include <algorithm>
#include <utility>

#include "net/sockets/system_calls.h"

namespace admintool {
namespace {

constexpr int kWaitStep = 300;

int PollWhileWaiting(std::span<pollfd> waits, int budget, const SelectList::WaitFunction& wait) {
  int ready = unix_poll(waits, 0);
  for (; ready == 0 && wait(kWaitStep) && budget > kWaitStep; budget -= kWaitStep) {
    ready = unix_poll(waits, 0);
  }
  return ready;
}

}  // namespace

void SelectList::Remove(Socket_list& list, const Socket& socket) {
  const auto entry = std::ranges::find(list, socket.getSocket(), &Socket::getSocket);
  if (entry != list.end()) list.erase(entry);
}

int SelectList::select_us(uint32_t microseconds) {
  std::vector<pollfd> waits;
  for (const Socket* socket : _read_list) waits.push_back({socket->getSocket(), POLLIN, 0});
  for (const Socket* socket : _write_list) waits.push_back({socket->getSocket(), POLLOUT, 0});

  const int milliseconds = static_cast<int>(microseconds / 1000);
  const int ready =
      _wait_fn ? PollWhileWaiting(waits, milliseconds, _wait_fn) : unix_poll(waits, milliseconds);
  if (ready < 0) return -1;

  auto wait = waits.begin();
  for (Socket_list* list : {&_read_list, &_write_list}) {
    for (Socket* socket : std::exchange(*list, {})) {
      const short events = wait++->revents;
      if (events != 0)
        ((events & (POLLERR | POLLNVAL)) != 0 ? _error_list : *list).push_back(socket);
    }
  }
  return ready;
}

}  // namespace admintool
