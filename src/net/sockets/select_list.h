#pragma once

#include <functional>
#include <vector>

#include "net/sockets/socket.h"

namespace admintool {

// Waits on several sockets at once, which it does not own.
class SelectList {
 public:
  using Socket_list = std::vector<Socket*>;
  // Passes about so many milliseconds in some useful way; false ends the wait.
  using WaitFunction = std::function<bool(uint32_t milliseconds)>;

  explicit SelectList(WaitFunction wait_fn = nullptr) : _wait_fn(std::move(wait_fn)) {}

  void addReadSocket(Socket& socket) { _read_list.push_back(&socket); }
  void addWriteSocket(Socket& socket) { _write_list.push_back(&socket); }
  void removeReadSocket(const Socket& socket) { Remove(_read_list, socket); }
  void removeWriteSocket(const Socket& socket) { Remove(_write_list, socket); }

  // Returns how many entries are ready or have an error, 0 at the time-out, or -1. Unless it is -1,
  // only the ready ones stay in their lists, and those with an error have moved to the error list.
  int select_us(uint32_t microseconds);

  const Socket_list& read_list() const { return _read_list; }
  const Socket_list& write_list() const { return _write_list; }
  const Socket_list& error_list() const { return _error_list; }

 private:
  static void Remove(Socket_list& list, const Socket& socket);

  Socket_list _read_list;
  Socket_list _write_list;
  Socket_list _error_list;
  WaitFunction _wait_fn;
};

}  // namespace admintool
