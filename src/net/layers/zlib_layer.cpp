// Compresses each direction as one zlib stream. The first write of a connection is preceded by a
// command that tells the server both window sizes, and the first read by the server's answer.
//
// What is written is gathered into blocks. A stretch between two flushes that fills no block is
// deflated in line, and goes out as deflating all in line would have sent it. Once a block is full,
// the blocks of that stretch, its last one too, are deflated on threads of their own (see
// deflate_pool.h) while the next ones are gathered; their outputs go below in order, as they come
// back, and all of them before the flush. Either way, the server can inflate all that was written
// at each flush, and what follows one does not look back past it. A stream that never fills a
// block starts no thread.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "net/layers/base.h"
#include "net/layers/buffers.h"
#include "net/layers/deflate_pool.h"

namespace admintool {
namespace {

constexpr uint32_t kSmallestWindow = 9;
constexpr uint32_t kLargestWindow = 15;
constexpr size_t kDeflateOutputSize = 4096;
constexpr size_t kDeflateBlockSize = 128 * 1024;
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

// The two bytes that begin a zlib stream of this window at the default level without a preset
// dictionary. The deflate streams below are raw ones, so that blocks deflated apart can follow it.
std::array<uint8_t, 2> ZlibHeader(uint32_t window_bits) {
  constexpr unsigned kDeflateMethod = 8, kDefaultLevelFlags = 2;
  unsigned header = (kDeflateMethod | (window_bits - 8) << 4) << 8 | kDefaultLevelFlags << 6;
  header += 31 - header % 31;
  return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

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
  bool StartPool();
  bool GiveBlock(bool last);
  bool WriteDeflated(bool all);
  bool WriteOut(ByteView bytes);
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
  uint64_t deflate_in_ = 0, deflate_out_ = 0;  // bytes given to deflate and produced by it
  // Written, and not yet given to deflate; behind the last block given, when there is one.
  std::vector<uint8_t> gathered_;
  size_t history_ = 0;      // the first bytes of gathered_, which the last block given ended with
  bool in_blocks_ = false;  // since the last flush, the pool deflates what is written
  std::unique_ptr<DeflatePool> pool_;
  bool pool_failed_ = false;       // no pool could be started: all is deflated in line
  std::vector<uint8_t> deflated_;  // the output of a block that the pool gave back
  std::vector<uint8_t> spare_;     // room for the next block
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
  if (!_deflate_out_buf) return Started(Z_MEM_ERROR, "deflateInit2", InternalError::kDeflateStart);
  // The header goes out ahead of the first compressed byte.
  const auto header = ZlibHeader(_upload_window_size);
  std::copy(header.begin(), header.end(), _deflate_out_buf.data());
  _deflate_strm = {.next_out = _deflate_out_buf.data() + header.size(),
                   .avail_out = kDeflateOutputSize - header.size(),
                   .zalloc = allocCB,
                   .zfree = freeCB,
                   .opaque = this};
  const int bits = static_cast<int>(_upload_window_size);
  const int result = deflateInit2(&_deflate_strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -bits,
                                  bits - 7, Z_DEFAULT_STRATEGY);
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
  pool_.reset();
  const bool finished = _sub_stream->Fini();
  WriteLine(trace::kEvent, "up ratio: %2.1f, down ratio: %2.1f", Saving(deflate_in_, deflate_out_),
            Saving(_inflate_strm.total_out, _inflate_strm.total_in));
  EndZlib();
  return finished;
}

void ZlibClientSyncStream::EndZlib() {
  pool_.reset();
  pool_failed_ = in_blocks_ = false;
  gathered_ = {};
  history_ = 0;
  deflated_ = {};
  spare_ = {};
  deflate_in_ = deflate_out_ = 0;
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
  deflate_in_ += bytes.size();
  while (!bytes.empty()) {
    const size_t room = kDeflateBlockSize - (gathered_.size() - history_);
    const ByteView part = bytes.first(std::min(bytes.size(), room));
    try {
      gathered_.reserve(history_ + kDeflateBlockSize);
      gathered_.insert(gathered_.end(), part.begin(), part.end());
    } catch (const std::bad_alloc&) {
      return Fail(stream_error::kNoMemory);
    }
    bytes = bytes.subspan(part.size());
    if (part.size() == room && !HandOver()) return false;
  }
  return true;
}

// A full block goes to the pool, and what it has done goes below. Without a pool, the block is
// deflated here.
bool ZlibClientSyncStream::HandOver() {
  if (in_blocks_ || StartPool()) {
    in_blocks_ = true;
    return GiveBlock(/*last=*/false) && WriteDeflated(/*all=*/false);
  }
  const bool deflated = DeflateNow(gathered_);
  gathered_.clear();
  return deflated;
}

bool ZlibClientSyncStream::StartPool() {
  if (pool_ != nullptr || pool_failed_) return pool_ != nullptr;
  const int bits = static_cast<int>(_upload_window_size);
  std::unique_ptr<DeflatePool> pool(new (std::nothrow) DeflatePool({.level = Z_DEFAULT_COMPRESSION,
                                                                    .window_bits = bits,
                                                                    .memory_level = bits - 7,
                                                                    .allocate = allocCB,
                                                                    .release = freeCB,
                                                                    .opaque = this}));
  if (pool != nullptr && pool->Start(DeflatePool::Threads()) == Z_OK) {
    pool_ = std::move(pool);
  } else {
    // Deflating in line does as well; a failed allocation of the pool's streams is no failure.
    pool_failed_ = true;
    _error.Clear();  // what allocCB recorded; nothing was recorded before (see WriteImmediate)
  }
  return pool_ != nullptr;
}

// Gives what was gathered to the pool, once it has room, and keeps the last window of it as the
// start of the next block, unless this is the `last` block before a flush.
bool ZlibClientSyncStream::GiveBlock(bool last) {
  while (pool_->pending() == pool_->capacity()) {
    if (!WriteDeflated(/*all=*/false)) return false;
  }
  const size_t keep = last ? 0 : std::min(gathered_.size(), size_t{1} << _upload_window_size);
  try {
    spare_.assign(gathered_.end() - static_cast<ptrdiff_t>(keep), gathered_.end());
  } catch (const std::bad_alloc&) {
    return Fail(stream_error::kNoMemory);
  }
  pool_->Give(gathered_, history_);
  gathered_.swap(spare_);
  history_ = keep;
  return true;
}

// Writes out the outputs of the oldest blocks that are done, waiting for the oldest while the pool
// is full, and with `all` for every block given.
bool ZlibClientSyncStream::WriteDeflated(bool all) {
  int result = Z_OK;
  while (pool_->TakeOldest(all || pool_->pending() == pool_->capacity(), deflated_, result)) {
    if (result == Z_MEM_ERROR) return Fail(stream_error::kNoMemory);
    if (result != Z_OK) {
      WriteLine(trace::kError, "WriteImmediate: deflate failed (%d)", result);
      return Fail(InternalError::kDeflate);
    }
    if (!WriteOut(deflated_)) return false;
  }
  return true;
}

// Through the output buffer, so that what goes below comes in the same pieces as from deflate.
bool ZlibClientSyncStream::WriteOut(ByteView bytes) {
  while (!bytes.empty()) {
    const size_t count = std::min<size_t>(bytes.size(), _deflate_strm.avail_out);
    std::memcpy(_deflate_strm.next_out, bytes.data(), count);
    _deflate_strm.next_out += count;
    _deflate_strm.avail_out -= static_cast<uInt>(count);
    bytes = bytes.subspan(count);
    if (_deflate_strm.avail_out == 0 && !flushWriteBuffer()) return false;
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
  if (in_blocks_) {
    in_blocks_ = false;
    const bool given = gathered_.size() == history_ || GiveBlock(/*last=*/true);
    gathered_.clear();
    history_ = 0;
    if (!given || !WriteDeflated(/*all=*/true)) return false;
    return _deflate_strm.avail_out == kDeflateOutputSize || flushWriteBuffer();
  }
  if (!DeflateNow(gathered_)) return false;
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
  const size_t count = kDeflateOutputSize - _deflate_strm.avail_out;
  deflate_out_ += count;
  if (!WriteBelow(_deflate_out_buf.view().first(count))) {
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
