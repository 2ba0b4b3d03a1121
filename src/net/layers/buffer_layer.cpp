// The top of a stack: spares the layers below the protocol's many small writes and reads.
#include "net/layers/base.h"
#include "net/layers/buffers.h"

namespace admintool {
namespace {

class BufferClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;

  bool Init(OptionList& options) override {
    if (_error.IsSet()) return false;
    const bool configured = getOptions(options);
    WriteLine(trace::kDetail, "Init");
    if (configured && _sub_stream->Init(options)) return true;
    Fini();
    return false;
  }

  bool Fini() override {
    WriteLine(trace::kDetail, "Fini");
    _write_buffer.Fini();
    _read_buffer.Fini();
    return _sub_stream->Fini();
  }

  bool CloseConnection() override {
    WriteLine(trace::kDetail, "CloseConnection");
    return _sub_stream->CloseConnection() && !_error.IsSet();
  }

  size_t WriteImmediate(ByteView bytes) override {
    if (_error.IsSet()) return 0;
    if (_doing_network_write) return RefuseReentry("WriteImmediate", "write");
    const size_t length = bytes.size();
    if (!_write_buffer.in_use()) {
      WriteLine(trace::kDetail, "WriteImmediate: not buffering writes (len=%zu)", length);
      return _sub_stream->WriteImmediate(bytes);
    }
    WriteLine(trace::kDetail, "WriteImmediate: buffering %zu (0x%zx) %s", length, length,
              ByteUnit(length));
    WriteHex(bytes);
    if (_write_buffer.Write(bytes)) return length;
    WriteLine(trace::kError, "WriteImmediate: failed (len=%zu)", length);
    return kStreamFailure;
  }

  size_t ReadImmediate(MutableByteView buffer) override {
    if (_error.IsSet()) return 0;
    if (_doing_network_read) return RefuseReentry("ReadImmediate", "read");
    const size_t length = buffer.size();
    if (!_read_buffer.in_use()) {
      WriteLine(trace::kDetail, "ReadImmediate: not buffering reads (len=%zu)", length);
      return _sub_stream->ReadImmediate(buffer);
    }
    WriteLine(trace::kDetail, "ReadImmediate: requesting %zu %s", length, ByteUnit(length));
    const size_t count = _read_buffer.ReadImmediate(buffer);
    if (count == kStreamFailure) {
      WriteLine(trace::kError, "ReadImmediate: failed (len=%zu)", length);
    } else {
      WriteReadBytes("ReadImmediate", buffer.data(), count, 0);
    }
    return count;
  }

  bool Flush(bool changing_direction) override {
    if (_error.IsSet()) return false;
    if (_doing_network_write) return RefuseReentry("Flush", "write") != kStreamFailure;
    WriteLine(trace::kDetail, "Flush");
    return _write_buffer.Flush() && _sub_stream->Flush(changing_direction);
  }

 private:
  bool getOptions(OptionList& options) {
    getLoggingOption(options, "_log_buffer", "buffer");
    uint32_t size = 0;
    if (GetBufferSize(options, size, "_write_buffer_size")) {
      if (!_write_buffer.Init(
              size, [this](ByteView bytes) { return writeCB(bytes); }, _callbacks)) {
        return Fail(stream_error::kNoMemory);
      }
      WriteLine(trace::kEvent, "created write buffer (size=%u)", size);
    }
    if (GetBufferSize(options, size, "_read_buffer_size")) {
      if (!_read_buffer.Init(
              size, [this](MutableByteView room) { return readCB(room); }, _callbacks)) {
        return Fail(stream_error::kNoMemory);
      }
      WriteLine(trace::kEvent, "created read buffer (size=%u)", size);
    }
    return !_error.IsSet();
  }

  size_t writeCB(ByteView bytes) {
    WriteWritingBytes("writeCB", bytes);
    const BusyScope busy(_doing_network_write);
    return _sub_stream->Write(bytes);
  }

  size_t readCB(MutableByteView room) {
    WriteRequestingBytes("readCB", room.size());
    const BusyScope busy(_doing_network_read);
    const size_t count = _sub_stream->ReadImmediate(room);
    WriteReadBytes("readCB", room.data(), count, room.size());
    return count;
  }

  CSSWriteBuffer _write_buffer;
  CSSReadBuffer _read_buffer;
  bool _doing_network_write = false;
  bool _doing_network_read = false;
};

}  // namespace

ClientSyncStream* CreateBufferStream(ClientSyncStream* below, CSSError* error,
                                     const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<BufferClientSyncStream>(below, error, callbacks, log);
}

}  // namespace admintool
