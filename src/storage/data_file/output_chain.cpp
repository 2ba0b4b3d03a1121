#include "storage/data_file/output_chain.h"

#include <array>
#include <optional>

#include "base/bytes.h"
#include "base/os/random.h"
#include "storage/data_file/extended_header.h"

namespace admintool {
namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;
constexpr char kDefaultAlgorithm[] = "AES128";

// The salt is the vector of every chunk, so a file's salt must not be that of another file: equal
// rows would show as equal bytes.
std::optional<uint32_t> NewSalt() {
  std::array<uint8_t, sizeof(uint32_t)> bytes{};
  if (!FillSystemRandom(bytes)) return std::nullopt;
  return LoadLittle<uint32_t>(bytes.data());
}

std::unique_ptr<EncryptOStream> StartEncryption(UTOStream& file, std::string_view key,
                                                const DataFileEncoding& encoding, ExtUnloadHdr& hdr,
                                                DBQDCIError& err) {
  const std::optional<uint32_t> salt = NewSalt();
  if (!salt) {
    err.Set(QdciErrInitError);
    return nullptr;
  }
  const char* algorithm = encoding.algorithm != nullptr ? encoding.algorithm : kDefaultAlgorithm;
  auto stream =
      std::make_unique<EncryptOStream>(file, QDCIEnv, algorithm, key, *salt, encoding.chunk_size);
  if (!stream->Init(err)) {
    if (!err.isError()) err.Set(QdciErrUnknown);
    return nullptr;
  }
  hdr.setEncryptionAlgorithm(stream->getEncryptionAlgorithmID());
  hdr.setEncryptionBlockSize(encoding.chunk_size);
  hdr.setEncryptionSalt(*salt);
  return hdr.setEncryptionKey(key, QDCIEnv, err) ? std::move(stream) : nullptr;
}

}  // namespace

UTOStream& StreamHolder::Buffer(UTOStream& stream) {
  buffer_.resize(kBufferSize);
  return buffered_.emplace(stream, buffer_.data(), buffer_.size());
}

bool StreamHolder::close() {
  bool complete = !buffered_ || buffered_->flush();
  buffered_.reset();
  if (const auto stream = std::move(_comp_ostream)) complete &= stream->finish();
  if (const auto stream = std::move(_enc_ostream)) {
    stream->finish();
    complete &= !stream->is_error();
  }
  if (const auto stream = std::move(_file_ostream)) {
    file_error_ = stream->get_last_error();
    complete &= !stream->eof() && !stream->is_error();
    complete &= stream->close();
    if (!file_error_.is_error()) file_error_ = stream->get_last_error();
  }
  return complete;
}

UTOStream* CreateOutputStream(std::unique_ptr<UTFileOStream> file_stream,
                              const DataFileEncoding& encoding, StreamHolder& streams,
                              DBQDCIError& err) {
  UTOStream& file = *file_stream;
  UTOStream* top = &file;
  streams.setFileStream(std::move(file_stream));

  ExtUnloadHdr hdr;
  if (encoding.key) {
    auto encrypting = StartEncryption(file, *encoding.key, encoding, hdr, err);
    if (!encrypting) return nullptr;
    top = encrypting.get();
    streams.setEncryptionStream(std::move(encrypting));
  }
  if (encoding.compress) {
    auto compressing = std::make_unique<UTZipCompressOStream>(*top, UTZipAlgorithm::COMPRESS_ZIP);
    hdr.setCompressionAlgorithm(kZlibCompression);
    top = compressing.get();
    streams.setCompressionStream(std::move(compressing));
  }
  UTOStream& rows = streams.Buffer(*top);
  if (top != &file && !hdr.writeToStream(file)) rows.set_eof();
  return &rows;
}

}  // namespace admintool
