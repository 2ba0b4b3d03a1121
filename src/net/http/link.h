#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "net/layers/base.h"

namespace admintool {

// The HTTP layer's use of the layer below: a connection that comes and goes, with replies taken
// apart into lines and body bytes. Every failure is recorded in the stack's error.
class HttpLink {
 public:
  HttpLink(ClientSyncStreamBase& layer, ClientSyncStream& below, CSSError& error)
      : layer_(layer), below_(below), error_(error) {}

  bool connected() const { return _connected; }
  // Whether a call into the layer below is running, and whether it is a read.
  bool busy() const { return _doing_io_in_sub_stream; }
  bool reading() const { return _doing_read_in_sub_stream; }

  bool Open();
  // Forgets whatever is unread.
  void disconnect();
  // Forgets whatever is unread too, so that nothing that came in the clear passes for decrypted.
  bool EnableEncryption(bool on);

  bool Send(std::string_view head, ByteView body);

  // A line without its CR LF, valid until the next read.
  std::optional<std::string_view> loadNextHeader();

  // Begin the body that follows the headers. With `whole`, all of it is first read into memory.
  bool BeginBody(uint64_t length, bool whole);
  bool BeginChunkedBody();
  // A body that ends where the server closes the connection, which the link then is.
  bool BeginBodyUntilClose();
  bool body_ends_at_close() const { return _until_close; }

  // Whether bytes of the body are still to come. After the last byte of a chunk, the size of the
  // next must be read (loadNextChunk) to know.
  bool has_body() const { return _bytes_available > 0 || _is_chunked; }
  uint64_t available() const { return _bytes_available; }
  bool loadNextChunk();

  // Reads at least one of the available bytes; kStreamFailure if the connection ends first, and 0
  // when it ends a body that runs until then.
  size_t ReadBody(MutableByteView buffer);
  // Reads past the rest of the body, and gives its length.
  std::optional<uint64_t> absorbBytes();

 private:
  void ForgetUnread();
  void CloseBelow();
  size_t ReadBelow(MutableByteView buffer);
  bool Fill();
  bool ReadChunkSize();
  std::string_view buffered() const {
    return std::string_view(_read_buffer).substr(_read_buffer_cur_pos);
  }

  ClientSyncStreamBase& layer_;
  ClientSyncStream& below_;
  CSSError& error_;
  bool _connected = false;
  // Also asked by the thread that keeps the connection alive.
  std::atomic<bool> _doing_io_in_sub_stream = false;
  std::atomic<bool> _doing_read_in_sub_stream = false;
  std::string _read_buffer;  // header bytes, and what arrived behind them
  size_t _read_buffer_cur_pos = 0;
  uint64_t _bytes_available = 0;  // of the body, or of its present chunk
  bool _is_chunked = false;       // and the last chunk has not been seen
  bool _until_close = false;      // the body has no length, and is still coming
};

}  // namespace admintool
