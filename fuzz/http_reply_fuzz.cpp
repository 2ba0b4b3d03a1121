// Whatever a server answers. The first byte picks the options, and 0xFF ends a connection.
#include "support/scripted_stream.h"

// Plays the input back as server replies, one string per connection, while a client keeps sending
// requests. The loop ends when a send fails or a read returns nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  if (size == 0) return 0;
  std::string options = "url_suffix=s;http_userid=u;http_password=p;buffer_size=8;";
  if (data[0] & 1) options += "persistent=no;";
  if (data[0] & 2) options += "http_buffer_responses=yes;";
  if (data[0] & 4) options += "proxy_host=h;http_proxy_userid=u;http_proxy_password=p;";
  if (data[0] & 8) options += "compression=zlib;";

  std::deque<std::string> connections(1);
  for (const char c : AsText({data + 1, size - 1})) {
    // "ab", 0xFF, "cd" makes two connections, and a trailing 0xFF adds an empty one. The cast
    // gives both branches the type void.
    c == '\xFF' ? void(connections.emplace_back()) : connections.back().push_back(c);
  }
  test::ScriptedStack stack("http", options, std::move(connections));
  while (stack.Send("some bytes") && !stack.Read(20).empty()) {
    if (data[0] & 16) stack.stream().DoLiveness();
  }
  stack.stream().CloseConnection();
  return 0;
}
