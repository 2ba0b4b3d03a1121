// The framed conversation with the server; docs/php.md gives the format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace extenvrt {

enum class Kind : uint8_t {
  // To the server.
  kLogin = 'L',
  kOutput = 'W',
  kExecute = 'X',
  kQuery = 'Q',
  kGetCode = 'G',
  kResult = 'R',
  kExit = 'E',
  // From the server.
  kAccepted = 'Y',
  kRefused = 'N',
  kCall = 'C',
  kStop = 'S',
};

// Any bytes, or NULL. Numbers travel as decimal text.
using Field = std::optional<std::string>;
using FieldView = std::optional<std::string_view>;

struct Frame {
  Kind kind;
  std::vector<Field> fields;
};

// After its first failure a channel is closed, and everything on it fails.
class Channel {
 public:
  Channel() = default;
  ~Channel() { Close(); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool Connect(std::string_view socket_path);

  // Queues a frame. The queue is sent when it has grown large, and before waiting for a frame.
  bool Send(Kind kind, std::span<const FieldView> fields);
  bool Send(Kind kind, FieldView field) { return Send(kind, {&field, 1}); }
  bool Flush();

  std::optional<Frame> Receive();

 private:
  bool Fill(size_t count);
  bool Close();

  int socket_ = -1;
  std::vector<uint8_t> outgoing_;
  std::vector<uint8_t> incoming_;
};

}  // namespace extenvrt
