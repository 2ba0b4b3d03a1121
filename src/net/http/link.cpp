#include "net/http/link.h"

#include <algorithm>

namespace admintool {
namespace {

constexpr size_t kBlockSize = 4096;
constexpr std::string_view kLineEnd = "\r\n";
// Far above what servers send; a bound on what a line that never ends can take of memory.
constexpr size_t kLongestLine = size_t{1} << 20;
constexpr size_t kShownPart = 80;  // of a line that is too long, in the error

bool IsForbiddenInLine(char c) { return static_cast<uint8_t>(c) < ' ' && c != '\r' && c != '\n'; }

}  // namespace

bool HttpLink::Open() {
  const BusyScope busy(_doing_io_in_sub_stream);
  _connected = below_.OpenConnection();
  layer_.WriteLine(trace::kEvent, _connected ? "connection established" : "connection failed");
  return _connected;
}

void HttpLink::ForgetUnread() {
  _read_buffer.clear();
  _read_buffer_cur_pos = _bytes_available = 0;
  _is_chunked = _until_close = false;
}

void HttpLink::disconnect() {
  ForgetUnread();
  CloseBelow();
}

void HttpLink::CloseBelow() {
  if (!std::exchange(_connected, false)) return;
  const BusyScope busy(_doing_io_in_sub_stream);
  below_.CloseConnection();
  layer_.WriteLine(trace::kEvent, "disconnected");
}

bool HttpLink::EnableEncryption(bool on) {
  ForgetUnread();
  return below_.SetOption(CSS_INVALID_INTERNAL_STREAM_ID, CSSEnableEncryptionOpt,
                          on ? this : nullptr, 0);
}

bool HttpLink::Send(std::string_view head, ByteView body) {
  const BusyScope busy(_doing_io_in_sub_stream);
  if (below_.Write(AsBytes(head)) == head.size() && below_.Write(body) == body.size() &&
      below_.Flush(/*changing_direction=*/false)) {
    return true;
  }
  error_.Set(stream_error::kWrite, 0, std::ssize(body));
  return false;
}

size_t HttpLink::ReadBelow(MutableByteView buffer) {
  size_t count = 0;
  {
    const BusyScope busy(_doing_io_in_sub_stream);
    const BusyScope reading(_doing_read_in_sub_stream);
    count = below_.ReadImmediate(buffer);
  }
  if (!MovedNothing(count)) return count;
  if (count == 0 && _until_close && error_.GetCode() == stream_error::kRead) {
    error_.Clear();  // which the layer below records for any close
    _until_close = false;
    _bytes_available = 0;
    CloseBelow();
    return 0;
  }
  error_.Set(stream_error::kRead, 0, int64_t{0});
  return kStreamFailure;
}

// A close that ends the body brings nothing, and is no failure.
bool HttpLink::Fill() {
  _read_buffer.erase(0, std::exchange(_read_buffer_cur_pos, 0));
  uint8_t block[kBlockSize];
  const size_t count = ReadBelow(block);
  if (count != kStreamFailure) _read_buffer += AsText({block, count});
  return count != kStreamFailure;
}

std::optional<std::string_view> HttpLink::loadNextHeader() {
  for (size_t length = 0;; ++length) {
    while (buffered().size() < length + kLineEnd.size()) {
      if (!Fill()) return std::nullopt;
    }
    const std::string_view text = buffered();
    if (text.substr(length).starts_with(kLineEnd)) {
      _read_buffer_cur_pos += length + kLineEnd.size();
      return text.substr(0, length);
    }
    if (IsForbiddenInLine(text[length])) {
      error_.Set(stream_error::kControlCharacter);
      return std::nullopt;
    }
    if (length == kLongestLine) {
      error_.Set(stream_error::kBadHeader, 0, text.substr(0, kShownPart));
      return std::nullopt;
    }
  }
}

bool HttpLink::BeginBody(uint64_t length, bool whole) {
  _bytes_available = length;
  if (!whole || buffered().size() >= length) return true;
  layer_.WriteLine(
      trace::kDetail,
      "readReply: bufferring entire response (total_bytes=%lu, in_buffer=%zu, %lu more "
      "bytes required)",
      length, buffered().size(), length - buffered().size());
  while (buffered().size() < length) {
    if (!Fill()) return false;
  }
  layer_.WriteLine(trace::kDetail, "readReply: buffered all %lu content bytes", length);
  return true;
}

bool HttpLink::BeginBodyUntilClose() {
  _until_close = true;
  _bytes_available = UINT64_MAX;
  return true;
}

bool HttpLink::BeginChunkedBody() {
  _is_chunked = true;
  return ReadChunkSize();
}

bool HttpLink::loadNextChunk() {
  if (!_is_chunked || _bytes_available > 0) return true;
  const std::optional<std::string_view> end_of_chunk = loadNextHeader();
  if (end_of_chunk && !end_of_chunk->empty())
    error_.Set(stream_error::kBadHeader, 0, *end_of_chunk);
  return !error_.IsSet() && ReadChunkSize();
}

bool HttpLink::ReadChunkSize() {
  std::optional<std::string_view> line = loadNextHeader();
  const std::optional<uint64_t> size = line ? ParseWholeNumber<uint64_t>(*line, 16) : std::nullopt;
  if (!size) {
    layer_.WriteLine(trace::kError, "loadNextChunk: failed");
    error_.Set(stream_error::kBadHeader, 0, line.value_or(""));
    return false;
  }
  _bytes_available = *size;
  if (*size > 0) return true;
  while (line && !line->empty()) line = loadNextHeader();  // trailers, up to an empty line
  _is_chunked = false;
  return line.has_value();
}

size_t HttpLink::ReadBody(MutableByteView buffer) {
  // Small reads go through the buffer, and large ones around it.
  const bool small = std::min<uint64_t>(buffer.size(), _bytes_available) < kBlockSize;
  if (buffered().empty() && small && !Fill()) return kStreamFailure;
  buffer = buffer.first(std::min<uint64_t>(buffer.size(), _bytes_available));
  size_t count = buffered().copy(reinterpret_cast<char*>(buffer.data()), buffer.size());
  _read_buffer_cur_pos += count;
  if (count == 0 && !buffer.empty()) count = ReadBelow(buffer);
  if (count != kStreamFailure) _bytes_available -= count;
  return count;
}

std::optional<uint64_t> HttpLink::absorbBytes() {
  uint64_t total = 0;
  while (loadNextChunk()) {
    if (!has_body()) return total;
    uint8_t ignored[kBlockSize];
    const size_t count = ReadBody(ignored);
    if (count == kStreamFailure) break;
    total += count;
  }
  return std::nullopt;
}

}  // namespace admintool
