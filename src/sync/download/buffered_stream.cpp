// The buffered download streams: the response is read whole into the temporary-file store before
// the first row is applied, so that the server's connection is free while the rows are applied and
// a cut connection leaves a partial download that can be continued later.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/files/posix_io.h"
#include "locale/messages/format.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sync/download/sync_streams.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::seconds(2);
constexpr uint32_t kReadBufferSize = 32'767;
constexpr uint32_t kIndicatorEnd = 100;
constexpr uint32_t kMaxSkip = 65'534;

}  // namespace

// The pages go back to the manager that made them, so `_vfm` must outlive this buffer.
DnldBuffer::~DnldBuffer() {
  if (_dataStore) _vfm.destroy(std::move(_dataStore));
}

// A full page is written when the next byte needs room, not when it fills up. The last page, full
// or not, therefore stays unwritten until StartReplay.
void DnldBuffer::Store(ByteView bytes) {
  if (!_dataStore) _dataStore = _vfm.create(TC_DNLD_PAGE);
  while (!bytes.empty()) {
    if (_posOnPage == _pageSize) {
      _dataStore->writePage();
      _dataStore->newPage();
      _posOnPage = 0;
    }
    const size_t part = std::min<size_t>(bytes.size(), _pageSize - _posOnPage);
    std::memcpy(_dataStore->page().data() + _posOnPage, bytes.data(), part);
    _dataStore->markChanged();
    _posOnPage += static_cast<uint32_t>(part);
    _bytesStored += part;
    bytes = bytes.subspan(part);
  }
}

// Turns the buffer from writing to reading. `_posOnPage` serves both directions, so nothing may be
// stored after this call.
void DnldBuffer::StartReplay() {
  _reading = true;
  _bytesRead = 0;
  _posOnPage = 0;
  _pageIndex = 0;
  if (!_dataStore) return;
  // Store has left the last page unwritten; it must be written before page 0 is read.
  _dataStore->writePage();
  _dataStore->readFromIndex(0);
}

// Copies across page ends until `room` is full or the stored bytes run out, and gives 0 before
// StartReplay. With pages of 4000 bytes, 5000 stored and room for 4500, it takes 4000 from page 0
// and 500 from page 1; the next call gets the other 500.
uint32_t DnldBuffer::Replay(uint8_t* to, uint32_t room) {
  uint32_t total = 0;
  while (_reading && total < room && _bytesRead < _bytesStored) {
    if (_posOnPage == _pageSize) {
      if (!_dataStore->readFromIndex(++_pageIndex)) break;
      _posOnPage = 0;
    }
    const uint64_t left = std::min<uint64_t>(_bytesStored - _bytesRead, _pageSize - _posOnPage);
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(left, room - total));
    std::memcpy(to + total, _dataStore->page().data() + _posOnPage, part);
    _posOnPage += part;
    _bytesRead += part;
    total += part;
  }
  return total;
}

BufferedSyncStream::BufferedSyncStream(DownloadSource* reader, DownloadStreamHost& host,
                                       DownloadProgress* progress, uint32_t read_len,
                                       uint64_t failure_len)
    : RPInputSyncStream(reader, &host, progress),
      _read_len(read_len == 0 ? kReadBufferSize : std::min(read_len, kReadBufferSize)),
      _failure_len(failure_len) {}

BufferedSyncStream::~BufferedSyncStream() = default;

int BufferedSyncStream::Init() {
  _dnldBuffer = std::make_unique<DnldBuffer>(_syncMain->TempFileManager());
  // The response is stored before the base class starts, so that any read it makes through
  // readData finds the bytes.
  if (!Preread()) return 6;
  return RPInputSyncStream::Init();
}

uint64_t BufferedSyncStream::GetStreamLen() const {
  return _dnldBuffer ? _dnldBuffer->bytesStored() : 0;
}

// Shows the byte count, then asks for a stop: true when the host is shutting down or the
// synchronization is cancelled. Without a progress object, only the cancellation counts.
bool BufferedSyncStream::ShouldStop(uint64_t stored) {
  if (_updateGui != nullptr) {
    const std::string text = FormatText(OSLangString.GetString(msg::kSyncDownloadBytesReceived),
                                        static_cast<unsigned long long>(stored));
    _updateGui->SetMessage(text);
    if (!_updateGui->CheckShutdown()) return true;
  }
  return _syncMain->Cancelled();
}

// Reads the response to its end into the pages. A failure after some bytes keeps them, marked as
// incomplete, for a later continuation.
bool BufferedSyncStream::Preread() {
  // Ten seconds back is more than the interval, so the first full block is reported at once.
  auto last_report = Clock::now() - std::chrono::seconds(10);
  std::vector<uint8_t> block(kReadBufferSize);
  if (_updateGui != nullptr) _updateGui->SetIndicator(kIndicatorEnd);
  bool ok = true;
  uint32_t asked = std::min(_read_len, kFirstRequest);
  for (;;) {
    // A `_failure_len` other than 0 ends the download as failed at exactly that many bytes. With a
    // limit of 40000 and 30000 stored, at most 10000 are asked for. The subtraction cannot wrap,
    // since the loop ends once the limit is reached.
    if (_failure_len != 0) {
      asked = static_cast<uint32_t>(
          std::min<uint64_t>(asked, _failure_len - _dnldBuffer->bytesStored()));
    }
    bool failed = _reader == nullptr;
    const uint32_t got = failed ? 0 : _reader->ReadData(block.data(), asked, &failed);
    // Stored before `failed` is looked at, so that bytes which came with the failure are kept too.
    // The smaller of the two counts keeps the copy within what was asked for.
    _dnldBuffer->Store({block.data(), std::min(got, asked)});
    if (failed) {
      ok = false;
      break;
    }
    // A short read is the end of the response. One that ends exactly on a full request takes a
    // further request, which gets 0 bytes.
    if (got < asked) break;
    if (_failure_len != 0 && _dnldBuffer->bytesStored() >= _failure_len) {
      ok = false;
      break;
    }
    asked = _read_len;
    if (Clock::now() - last_report >= kProgressInterval) {
      last_report = Clock::now();
      if (ShouldStop(_dnldBuffer->bytesStored())) {
        ok = false;
        break;
      }
    }
  }
  block = {};
  if (_updateGui != nullptr) _updateGui->UpdateIndicator(kIndicatorEnd);
  if (!ok) {
    _syncMain->LogIOError();
    // With nothing stored there is nothing to continue, so the stream fails. Otherwise the result
    // is true even for a cut response, and `_incomplete_stream` alone tells the difference.
    if (_dnldBuffer->bytesStored() == 0) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadNothingReceived, 1055);
      _is_error = true;
      return false;
    }
    _incomplete_stream = true;
  }
  SyncOutput::OutputMsgByID(DMT_MSG, 1099, msg::kSyncDownloadBytesStored,
                            static_cast<unsigned long long>(_dnldBuffer->bytesStored()));
  _dnldBuffer->StartReplay();
  return true;
}

uint32_t BufferedSyncStream::readData(uint8_t* buffer, uint32_t n) {
  const uint32_t got = _dnldBuffer ? _dnldBuffer->Replay(buffer, n) : 0;
  // Fewer bytes than asked for mean that the pages are used up.
  if (got < n) _no_more_data = true;
  return got;
}

uint64_t RestartedSyncStream::GetStreamLen() const {
  return _downloadSize + BufferedSyncStream::GetStreamLen();
}

// Gives the bytes of the earlier partial file first, then those of the new response, as one
// stream. With 100 bytes left in the file and `n` at 300, one call takes 100 from the file and 200
// from the pages. A missing file or a failed read is an error, not the file's end.
uint32_t RestartedSyncStream::readData(uint8_t* buffer, uint32_t n) {
  if (_fileDone) return BufferedSyncStream::readData(buffer, n);
  const int64_t got = _restartFileHdl < 0 ? -1 : _posix_read(_restartFileHdl, buffer, n);
  if (got < 0) {
    _is_error = true;
    return 0;
  }
  const auto from_file = static_cast<uint32_t>(got);
  _fileBytesRead += from_file;
  if (from_file == n) return n;
  _fileDone = true;
  return from_file + BufferedSyncStream::readData(buffer + from_file, n - from_file);
}

// The file already holds what was taken from it; only the response's bytes are appended.
bool RestartedSyncStream::WriteRestartableDnldFile(int fhdl) {
  if (_restartFileHdl < 0 || _posix_lseek(_restartFileHdl, 0, SEEK_END) < 0) return false;
  // From here on, reads pass over the file and go to the stored response.
  _fileDone = true;
  for (uint64_t left = _fileBytesRead; left > 0;) {
    // ReadChunk takes a 16-bit length, so 150000 bytes go in steps of 65534, 65534 and 18932.
    const auto step = static_cast<uint16_t>(std::min<uint64_t>(left, kMaxSkip));
    if (ReadChunk(nullptr, step) != step) return false;
    left -= step;
  }
  // Success is reported only after the sync to disk has succeeded as well.
  return RPInputSyncStream::WriteRestartableDnldFile(fhdl) && _posix_fsync(fhdl) == 0;
}

}  // namespace admintool::sync
