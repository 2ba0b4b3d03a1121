// Compresses each direction as one zlib stream. The first write of a connection is preceded by a
// command that tells the server both window sizes, and the first read by the server's answer.
//
// What is written is gathered into blocks, and a full block is deflated on a thread of its own
// while the next one is gathered; the caller writes the compressed bytes below, in the pieces in
// which deflating in line would have written them, when it hands over the next block and at a
// flush. A stream that never fills a block starts no thread.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "net/layers/base.h"
#include "net/layers/buffers.h"
#include "net/layers/deflate_worker.h"

namespace admintool {
namespace {

constexpr uint32_t kSmallestWindow = 9;
constexpr uint32_t kLargestWindow = 15;
constexpr size_t kDeflateOutputSize = 4096;
constexpr size_t kDeflateBlockSize = 64 * 1024;
constexpr size_t kInflateInputSize = 16 * 1024;
// Inflating a few bytes at a time, as the protocol reads them, is several times slower.
constexpr size_t kInflateOutputSize = 32 * 1024;
constexpr size_t kLargestPiece = size_t{1} << 30;  // zlib counts in 32 bits

// The command and its answer are chunks of the synchronization protocol.
constexpr uint16_t kCommandLength = 17;
constexpr uint16_t kHandle = 100;
constexpr uint8_t kOnlyChunk = 3;
constexpr uint16_t kStartCompress = 26;
constexpr uint16_t kUncompressed = 1, kCompressed = 2;
constexpr uint16_t kAnswerError = 1, kAnswerOk = 2;
constexpr size_t kAnswerSize = 7;

double Saving(uint64_t plain, uint64_t compressed) {
  return plain == 0 ? 0 : 100 - 100 * static_cast<double>(compressed) / static_cast<double>(plain);
}

class ZlibClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;
  ~ZlibClientSyncStream() override { EndZlib(); }

  bool Init(OptionList& options) override;
  bool Fini() override;
  bool CloseConnection() override;
  size_t WriteImmediate(ByteView bytes) override;
  size_t ReadImmediate(MutableByteView buffer) override;
  bool Flush(bool changing_direction) override;

 private:
  bool GetWindowSize(OptionList& options, uint32_t& size, const char* name);
  bool StartDeflate();
  bool StartInflate();
  bool Started(int result, const char* function, InternalError failure);
  void EndZlib();
  static void* allocCB(void* layer, uInt items, uInt size);
  static void freeCB(void* layer, void* block);

  bool WriteBelow(ByteView bytes);
  bool writeCommand();
  bool Compress(ByteView bytes);
  bool DeflateNow(ByteView bytes);
  bool HandOver();
  bool Collect();
  bool StartWorker();
  int TakeDeflated();
  bool WriteDeflated(int result);
  bool FinishBlock();
  bool flushWriteBuffer();

  bool readResponse();
  size_t Inflate(MutableByteView room);
  size_t fillReadBuffer();

  uint32_t _upload_window_size = kLargestWindow;  // 0 leaves a direction as it is
  uint32_t _download_window_size = kLargestWindow;
  bool _wrote_command = false;
  bool _read_response = false;
  z_stream _deflate_strm{};
  z_stream _inflate_strm{};
  CSSBlock _deflate_out_buf;
  CSSBlock _inflate_in_buf;
  CSSReadBuffer inflated_;
  std::vector<uint8_t> gathered_;  // written, and not yet given to deflate
  std::unique_ptr<DeflateWorker> deflater_;
  bool deflating_ = false;         // the worker holds a block and the deflate stream
  std::vector<uint8_t> deflated_;  // full output buffers that the worker gave back
  bool _doing_network_write = false;
  bool _doing_network_read = false;
};

bool ZlibClientSyncStream::Init(OptionList& options) {
  if (_error.IsSet()) return false;
  getLoggingOption(options, "_log_zlib", "zlib");
  if (!GetWindowSize(options, _upload_window_size, "zlib_upload_window_size") ||
      !GetWindowSize(options, _download_window_size, "zlib_download_window_size")) {
    return false;
  }
  WriteLine(trace::kDetail, "Init");
  if (!_sub_stream->Init(options)) return false;
  if (StartDeflate() && StartInflate()) return true;
  Fini();
  return false;
}

bool ZlibClientSyncStream::GetWindowSize(OptionList& options, uint32_t& size, const char* name) {
  getValue(options, size, name, /*byte_size=*/false);
  if (size != 0 && (size < kSmallestWindow || size > kLargestWindow)) {
    WriteLine(trace::kError, "getOptions: %s is out of range: %u", name, size);
    _error.Set(stream_error::kWindowSize, 0, name);
  }
  return !_error.IsSet();
}

bool ZlibClientSyncStream::StartDeflate() {
  if (_upload_window_size == 0) return true;
  _deflate_out_buf = CSSBlock(_callbacks, kDeflateOutputSize);
  _deflate_strm = {.next_out = _deflate_out_buf.data(),
                   .avail_out = kDeflateOutputSize,
                   .zalloc = allocCB,
                   .zfree = freeCB,
                   .opaque = this};
  const int bits = static_cast<int>(_upload_window_size);
  const int result = _deflate_out_buf ? deflateInit2(&_deflate_strm, Z_DEFAULT_COMPRESSION,
                                                     Z_DEFLATED, bits, bits - 7, Z_DEFAULT_STRATEGY)
                                      : Z_MEM_ERROR;
  return Started(result, "deflateInit2", InternalError::kDeflateStart);
}

bool ZlibClientSyncStream::StartInflate() {
  if (_download_window_size == 0) return true;
  _inflate_in_buf = CSSBlock(_callbacks, kInflateInputSize);
  _inflate_strm = {.zalloc = allocCB, .zfree = freeCB, .opaque = this};
  const auto refill = [this](MutableByteView room) { return Inflate(room); };
  const int result = _inflate_in_buf && inflated_.Init(kInflateOutputSize, refill, _callbacks)
                         ? inflateInit2(&_inflate_strm, static_cast<int>(_download_window_size))
                         : Z_MEM_ERROR;
  return Started(result, "inflateInit2", InternalError::kInflateStart);
}

bool ZlibClientSyncStream::Started(int result, const char* function, InternalError failure) {
  if (result == Z_OK) return true;
  if (result == Z_MEM_ERROR) {
    WriteLine(trace::kError, "Init: memory allocation failure");
    return Fail(stream_error::kNoMemory);
  }
  WriteLine(trace::kError, "Init: %s returned %d", function, result);
  return Fail(failure);
}

bool ZlibClientSyncStream::Fini() {
  deflater_.reset();
  const bool finished = _sub_stream->Fini();
  WriteLine(trace::kEvent, "up ratio: %2.1f, down ratio: %2.1f",
            Saving(_deflate_strm.total_in, _deflate_strm.total_out),
            Saving(_inflate_strm.total_out, _inflate_strm.total_in));
  EndZlib();
  return finished;
}

void ZlibClientSyncStream::EndZlib() {
  deflater_.reset();
  deflating_ = false;
  gathered_ = {};
  deflated_ = {};
  deflateEnd(&_deflate_strm);
  inflateEnd(&_inflate_strm);
  _deflate_strm = _inflate_strm = {};
  _deflate_out_buf = {};
  _inflate_in_buf = {};
  inflated_.Fini();
}

void* ZlibClientSyncStream::allocCB(void* layer, uInt items, uInt size) {
  auto& self = *static_cast<ZlibClientSyncStream*>(layer);
  const size_t bytes = size_t{items} * size;
  self.WriteLine(trace::kNotFound, "allocCB: %zu bytes (items=%u, size=%u)", bytes, items, size);
  void* block = self._callbacks.Malloc(bytes);
  if (block == nullptr) {
    self.WriteLine(trace::kError, "allocCB: allocation failure");
    self._error.Set(stream_error::kNoMemory);
  }
  return block;
}

void ZlibClientSyncStream::freeCB(void* layer, void* block) {
  auto& self = *static_cast<ZlibClientSyncStream*>(layer);
  self.WriteLine(trace::kNotFound, "freeCB");
  self._callbacks.Free(block);
}

bool ZlibClientSyncStream::CloseConnection() {
  WriteLine(trace::kDetail, "CloseConnection");
  if (!_sub_stream->CloseConnection() || _error.IsSet()) return false;
  _wrote_command = _read_response = false;
  return true;
}

size_t ZlibClientSyncStream::WriteImmediate(ByteView bytes) {
  if (_error.IsSet()) return 0;
  if (_doing_network_write) return RefuseReentry("WriteImmediate", "write");
  if (!_wrote_command && !writeCommand()) return kStreamFailure;

  bytes = bytes.first(std::min(bytes.size(), kLargestPiece));
  const size_t length = bytes.size();
  const bool compress = _upload_window_size != 0;
  const auto trace_step = [&](const char* verb) {
    WriteLine(trace::kDetail, "WriteImmediate: %s %zu (0x%zx) %s%s", verb, length, length,
              ByteUnit(length), compress ? "" : " without compressing");
  };
  trace_step(compress ? "compressing" : "writing");
  WriteHex(bytes);
  if (!(compress ? Compress(bytes) : WriteBelow(bytes))) return kStreamFailure;
  trace_step(compress ? "compressed" : "wrote");
  return length;
}

bool ZlibClientSyncStream::WriteBelow(ByteView bytes) {
  const BusyScope busy(_doing_network_write);
  return _sub_stream->Write(bytes) == bytes.size();
}

bool ZlibClientSyncStream::writeCommand() {
  WriteLine(trace::kDetail, "WriteImmediate: writing START COMPRESS command");
  std::vector<uint8_t> command;
  ByteWriter writer(command);
  writer.Write(kCommandLength);
  writer.Write(kHandle);
  writer.Write(kOnlyChunk);
  writer.Write(kStartCompress);
  for (const uint32_t window_size : {_upload_window_size, _download_window_size}) {
    writer.Write(window_size != 0 ? kCompressed : kUncompressed);
    writer.Write(window_size);
  }
  _wrote_command = WriteBelow(command);
  if (!_wrote_command) {
    WriteLine(trace::kError, "writeCommand: write error");
    return false;
  }
  WriteLine(trace::kEvent,
            "wrote compress command (upload window size = %u, download window size = %u)",
            _upload_window_size, _download_window_size);
  return true;
}

bool ZlibClientSyncStream::Compress(ByteView bytes) {
  while (!bytes.empty()) {
    const ByteView part = bytes.first(std::min(bytes.size(), kDeflateBlockSize - gathered_.size()));
    try {
      gathered_.reserve(kDeflateBlockSize);
      gathered_.insert(gathered_.end(), part.begin(), part.end());
    } catch (const std::bad_alloc&) {
      return Fail(stream_error::kNoMemory);
    }
    bytes = bytes.subspan(part.size());
    if (gathered_.size() == kDeflateBlockSize && !HandOver()) return false;
  }
  return true;
}

// Hands the gathered block to the worker, and then writes out what the block before it came to,
// which is written below while the worker deflates. Without a worker, deflates it here.
bool ZlibClientSyncStream::HandOver() {
  const int result = TakeDeflated();
  if (result == Z_OK && StartWorker()) {
    deflater_->Give(gathered_);
    deflating_ = true;
    return WriteDeflated(result);
  }
  if (!WriteDeflated(result)) return false;
  const bool deflated = DeflateNow(gathered_);
  gathered_.clear();
  return deflated;
}

// Afterwards the deflate stream is the caller's again.
bool ZlibClientSyncStream::Collect() { return WriteDeflated(TakeDeflated()); }

bool ZlibClientSyncStream::StartWorker() {
  if (!deflater_) {
    std::unique_ptr<DeflateWorker> worker(
        new (std::nothrow) DeflateWorker(_deflate_strm, _deflate_out_buf.view()));
    if (worker && worker->Start()) deflater_ = std::move(worker);
  }
  return deflater_ != nullptr;
}

// The full output buffers of the block that the worker holds, once it is done, and how its
// deflating ended.
int ZlibClientSyncStream::TakeDeflated() {
  if (!deflating_) return Z_OK;
  deflating_ = false;
  return deflater_->Take(deflated_);
}

bool ZlibClientSyncStream::WriteDeflated(int result) {
  for (ByteView pieces = deflated_; !pieces.empty(); pieces = pieces.subspan(kDeflateOutputSize)) {
    if (!WriteBelow(pieces.first(kDeflateOutputSize))) {
      WriteLine(trace::kError, "flushBuffer: write failed");
      return false;
    }
  }
  deflated_.clear();
  if (result == Z_MEM_ERROR) return Fail(stream_error::kNoMemory);
  if (result != Z_OK) {
    WriteLine(trace::kError, "WriteImmediate: deflate failed (%d)", result);
    return Fail(InternalError::kDeflate);
  }
  return true;
}

bool ZlibClientSyncStream::DeflateNow(ByteView bytes) {
  _deflate_strm.next_in = bytes.data();
  _deflate_strm.avail_in = static_cast<uInt>(bytes.size());
  while (_deflate_strm.avail_in > 0) {
    if (const int result = deflate(&_deflate_strm, Z_NO_FLUSH); result != Z_OK) {
      WriteLine(trace::kError, "WriteImmediate: deflate failed (%d)", result);
      return Fail(InternalError::kDeflate);
    }
    if (_deflate_strm.avail_out == 0 && !flushWriteBuffer()) return false;
  }
  return true;
}

bool ZlibClientSyncStream::Flush(bool changing_direction) {
  if (_error.IsSet()) return false;
  if (_doing_network_write) return RefuseReentry("Flush", "write") != kStreamFailure;
  WriteLine(trace::kDetail, "Flush");
  // Nothing may go out ahead of the command.
  if (_upload_window_size != 0 && _wrote_command && !FinishBlock()) return false;
  return _sub_stream->Flush(changing_direction);
}

// Afterwards the server can decompress all that has been written.
bool ZlibClientSyncStream::FinishBlock() {
  if (!Collect() || !DeflateNow(gathered_)) return false;
  gathered_.clear();
  _deflate_strm.avail_in = 0;
  for (bool more = true; more;) {
    const int result = deflate(&_deflate_strm, Z_FULL_FLUSH);
    if (result == Z_BUF_ERROR) {
      WriteLine(trace::kDetail, "Flush: already flushed");
    } else if (result != Z_OK) {
      WriteLine(trace::kError, "Flush: deflate failed (%d)", result);
      return Fail(InternalError::kDeflate);
    }
    more = _deflate_strm.avail_out == 0;
    if (!flushWriteBuffer()) return false;
  }
  return true;
}

bool ZlibClientSyncStream::flushWriteBuffer() {
  if (!WriteBelow(_deflate_out_buf.view().first(kDeflateOutputSize - _deflate_strm.avail_out))) {
    WriteLine(trace::kError, "flushBuffer: write failed");
    return false;
  }
  _deflate_strm.next_out = _deflate_out_buf.data();
  _deflate_strm.avail_out = kDeflateOutputSize;
  return true;
}

size_t ZlibClientSyncStream::ReadImmediate(MutableByteView buffer) {
  if (_error.IsSet()) return 0;
  if (_doing_network_read) return RefuseReentry("ReadImmediate", "read");
  const BusyScope busy(_doing_network_read);
  if (!_read_response && !readResponse()) return kStreamFailure;

  WriteRequestingBytes("ReadImmediate", buffer.size());
  const bool compressed = _download_window_size != 0;
  const size_t count =
      compressed ? inflated_.ReadImmediate(buffer) : _sub_stream->ReadImmediate(buffer);
  WriteLine(trace::kDetail, "ReadImmediate: read %zd (0x%zx) %s %s (of %zu)", count, count,
            compressed ? "decompressed" : "uncompressed", ByteUnit(count), buffer.size());
  if (!MovedNothing(count)) WriteHex(buffer.first(count));
  return count;
}

bool ZlibClientSyncStream::readResponse() {
  WriteLine(trace::kDetail, "ReadImmediate: reading response to START COMPRESS command");
  const auto read = [&](MutableByteView bytes) {
    if (_sub_stream->Read(bytes) == bytes.size()) return true;
    WriteLine(trace::kError, "readResponse: read error");
    return false;
  };
  uint8_t answer[kAnswerSize];
  if (!read(answer)) return false;
  ByteReader reader(answer);
  reader.Skip(sizeof kCommandLength);
  const auto handle = reader.Read<uint16_t>();
  reader.Skip(sizeof kOnlyChunk);
  const auto response = reader.Read<uint16_t>();

  if (handle != kHandle) {
    WriteLine(trace::kError, "readResponse: incorrect handle: %d", handle);
    return Fail(stream_error::kCompressionAnswer);
  }
  if (response == kAnswerError) {
    uint8_t code_bytes[sizeof(int32_t)];
    if (!read(code_bytes)) return false;
    const auto code = LoadLittle<int32_t>(code_bytes);
    WriteLine(trace::kError, "readResponse: server returned an error (code=%d)", code);
    return Fail(stream_error::kCompressionRefused, 0, int64_t{code});
  }
  if (response != kAnswerOk) {
    WriteLine(trace::kError, "readResponse: unexpected response code: %d", response);
    return Fail(stream_error::kCompressionAnswer);
  }
  return _read_response = true;
}

// Inflate comes before any read, since it may hold output for input that it has already taken.
size_t ZlibClientSyncStream::Inflate(MutableByteView room) {
  while (true) {
    _inflate_strm.next_out = room.data();
    _inflate_strm.avail_out = static_cast<uInt>(room.size());
    const int result = inflate(&_inflate_strm, Z_NO_FLUSH);
    const size_t produced = room.size() - _inflate_strm.avail_out;
    const bool healthy = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
    if (healthy && produced > 0) return produced;
    // Input that is left with nothing produced lies behind the end of the stream.
    if (!healthy || _inflate_strm.avail_in > 0) {
      WriteLine(trace::kError, "ReadImmediate: inflate returned %d", result);
      _error.Set(InternalError::kInflate);
      return kStreamFailure;
    }
    WriteLine(trace::kDetail,
              "ReadImmediate: didn't decompress any bytes, so refill the buffer and try again");
    if (MovedNothing(fillReadBuffer())) return 0;
  }
}

size_t ZlibClientSyncStream::fillReadBuffer() {
  WriteRequestingBytes("fillReadBuffer", _inflate_in_buf.size());
  const size_t count = _sub_stream->ReadImmediate(_inflate_in_buf.view());
  WriteReadBytes("fillReadBuffer", _inflate_in_buf.data(), count, _inflate_in_buf.size());
  if (count == kStreamFailure) WriteLine(trace::kError, "fillReadBuffer: read error");
  _inflate_strm.next_in = _inflate_in_buf.data();
  _inflate_strm.avail_in = count == kStreamFailure ? 0 : static_cast<uInt>(count);
  return count;
}

}  // namespace

ClientSyncStream* CreateZlibCompressionStream(ClientSyncStream* below, CSSError* error,
                                              const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<ZlibClientSyncStream>(below, error, callbacks, log);
}

}  // namespace admintool
