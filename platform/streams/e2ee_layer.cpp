/*
 * Encrypts what passes through a client stream, as a layer above another stream. OpenConnection
 * makes fresh keys, the first write or read sends the greeting, and from then on bytes travel as
 * records: a 4-byte length, the text and a tag. Once _error is set, reads and non-empty writes
 * fail.
 */
#include "streams/e2ee_layer.h"

#include <algorithm>

#include "net/layers/base.h"
#include "net/layers/buffers.h"
#include "streams/e2ee_keys.h"

namespace streams {

using namespace admintool;

namespace {

constexpr size_t kLengthSize = sizeof(uint32_t);
constexpr size_t kLargestText = 64 * 1024;
constexpr size_t kTagSize = RecordCipher::kTagSize;

// The greeting goes out with the first record and needs no answer, since HTTP below can carry only
// one direction at a time.
class E2eeClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;

  bool Init(OptionList& options) override {
    if (_error.IsSet()) return false;
    getLoggingOption(options, "_log_e2ee", "e2ee");
    std::string_view path = "";
    getValue(options, path, "e2ee_public_key");
    server_key_ = ReadPublicKey(path.data());
    if (!server_key_) return Fail(stream_error::kE2eeKeyFile, 0, path);
    if (!IsUsable(server_key_.get(), providers::kFlavor.server_key)) {
      return Fail(stream_error::kE2eeWrongKey, 0, path);
    }
    // Room for one whole record, 4 + 65536 + 16 = 65556 bytes, used again for each write.
    outgoing_ = CSSBlock(_callbacks, kLengthSize + kLargestText + kTagSize);
    const auto refill = [this](MutableByteView room) { return ReadRecord(room); };
    if (!outgoing_ || !incoming_.Init(kLargestText + kTagSize, refill, _callbacks)) {
      return Fail(stream_error::kNoMemory);
    }
    return _sub_stream->Init(options);
  }

  bool Fini() override {
    keys_.reset();
    outgoing_ = {};
    incoming_.Fini();
    return _sub_stream->Fini();
  }

  bool OpenConnection() override {
    if (_error.IsSet()) return false;
    incoming_.Reset();
    // Each connection needs new keys, because the record counters start again from 0.
    keys_ = NewSession(server_key_.get());
    return keys_ ? ClientSyncStreamBase::OpenConnection() : FailInToolkit();
  }

  bool CloseConnection() override {
    keys_.reset();
    return _sub_stream->CloseConnection();
  }

  size_t WriteImmediate(ByteView bytes) override {
    if (bytes.empty()) return 0;
    if (!Greet()) return kStreamFailure;
    // Takes at most one record's worth: of 100000 bytes it writes 65536 and returns that, leaving
    // 34464 to the caller.
    const size_t size = std::min(bytes.size(), kLargestText);
    const MutableByteView record = outgoing_.view().first(kLengthSize + size + kTagSize);
    const MutableByteView text = record.subspan(kLengthSize, size);
    StoreLittle(record.data(), static_cast<uint32_t>(size));
    std::ranges::copy(bytes.first(size), text.begin());
    if (!keys_->upload.Seal(record.first(kLengthSize), text, text.data() + size)) FailInToolkit();
    // A short write is a failure, since the other end can't open part of a record.
    return !_error.IsSet() && _sub_stream->Write(record) == record.size() ? size : kStreamFailure;
  }

  size_t ReadImmediate(MutableByteView buffer) override {
    // The server can say nothing before it has the keys.
    const bool first = keys_ && !keys_->greeting.empty();
    // `first` had to be read before Greet empties the greeting. The flush pushes the greeting out,
    // so that the server has it before we wait for an answer.
    if (!Greet() || (first && !Flush(/*changing_direction=*/true))) return kStreamFailure;
    return incoming_.ReadImmediate(buffer);
  }

  bool Flush(bool changing_direction) override {
    return !_error.IsSet() && _sub_stream->Flush(changing_direction);
  }

 private:
  bool FailInToolkit() {
    return Fail(stream_error::kE2eeFailed, static_cast<int32_t>(providers::TakeToolkitError()));
  }

  bool Greet() {
    if (_error.IsSet() || !keys_) return Fail(stream_error::kE2eeFailed);
    // Emptied before the write, so that the greeting isn't sent twice, even if the write fails.
    const std::vector<uint8_t> greeting = std::exchange(keys_->greeting, {});
    return greeting.empty() || _sub_stream->Write(greeting) == greeting.size();
  }

  // No byte of a record is handed on before all of it has proved genuine.
  size_t ReadRecord(MutableByteView room) {
    uint8_t length_field[kLengthSize];
    const size_t count = _sub_stream->Read(length_field);
    // No bytes at all is the end of the stream; 1 to 3 bytes is a length cut short.
    if (count != kLengthSize) return count == 0 ? 0 : kStreamFailure;
    const size_t size = LoadLittle<uint32_t>(length_field);
    // The length isn't authenticated yet, so its range is checked before it sizes the read into
    // `room`.
    if (size != 0 && size <= kLargestText) {
      if (_sub_stream->Read(room.first(size + kTagSize)) != size + kTagSize) return kStreamFailure;
      // The tag lies right after the text in `room` and isn't counted in the size returned.
      if (keys_->download.Open(length_field, room.first(size), &room[size])) return size;
    }
    WriteLine(trace::kError, "ReadImmediate: a record is not genuine");
    _error.Set(stream_error::kE2eeDamaged);
    return kStreamFailure;
  }

  providers::Key server_key_;
  std::optional<SessionKeys> keys_;  // while the connection is open
  CSSBlock outgoing_;
  CSSReadBuffer incoming_;
};

}  // namespace

ClientSyncStream* CreateE2eeStream(ClientSyncStream* below, CSSError* error,
                                   const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<E2eeClientSyncStream>(below, error, callbacks, log);
}

}  // namespace streams
