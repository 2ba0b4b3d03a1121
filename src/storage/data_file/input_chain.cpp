#include "storage/data_file/input_chain.h"

#include <algorithm>

#include "storage/data_file/extended_header.h"

namespace admintool {
namespace {

constexpr size_t kBufferSize = size_t{64} * 1024;

}  // namespace

DataFileReader::DataFileReader(UTIStream& file)
    : file_buffer_(kBufferSize), file_(file, file_buffer_.data(), file_buffer_.size()) {}

DataFileReader::Outcome DataFileReader::Open(std::optional<std::string_view> key,
                                             DBQDCIError& err) {
  // Plain rows cannot be mistaken for a header, since the signature has control bytes.
  const ByteView start = file_.next_piece();
  an_ext_unload_hdr record{};
  std::copy_n(start.begin(), std::min(start.size(), sizeof record),
              reinterpret_cast<uint8_t*>(&record));
  const ExtUnloadHdr hdr(&record);
  if (!hdr.isValid()) return Outcome::kOk;

  if (hdr.getSize() < sizeof record || file_.skip(hdr.getSize()) != hdr.getSize() ||
      (hdr.isCompressed() && hdr.getCompressionAlgorithm() != kZlibCompression)) {
    return Outcome::kDamaged;
  }
  if (hdr.isEncrypted()) {
    const Outcome outcome = key ? StartDecryption(hdr, *key, err) : Outcome::kKeyMissing;
    if (outcome != Outcome::kOk) return outcome;
  }
  if (hdr.isCompressed()) {
    inflated_buffer_.resize(kBufferSize);
    rows_ = &inflated_.emplace(inflating_.emplace(*rows_, UTZipAlgorithm::DECOMPRESS_ZIP),
                               inflated_buffer_.data(), inflated_buffer_.size());
  }
  return Outcome::kOk;
}

DataFileReader::Outcome DataFileReader::StartDecryption(const ExtUnloadHdr& hdr,
                                                        std::string_view key, DBQDCIError& err) {
  if (!hdr.verifyEncryptionKey(key, QDCIEnv, err)) {
    return err.isError() ? Outcome::kNoCipher : Outcome::kWrongKey;
  }
  DecryptIStream& stream =
      decrypting_.emplace(file_, QDCIEnv, hdr.getEncryptionAlgorithm(), key,
                          hdr.getEncryptionSalt(), hdr.getEncryptionBlockSize());
  if (!stream.Init(err)) return err.isError() ? Outcome::kNoCipher : Outcome::kDamaged;
  rows_ = &stream;
  return Outcome::kOk;
}

bool DataFileReader::is_damaged() const {
  return (decrypting_ && decrypting_->is_error()) || (inflating_ && inflating_->is_error());
}

}  // namespace admintool
