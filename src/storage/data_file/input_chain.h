#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/streams/buffering_streams.h"
#include "base/streams/zip_streams.h"
#include "crypto/encrypting_streams.h"

namespace admintool {

class ExtUnloadHdr;

// Gives the rows of a data file as plain text, whatever its extended header says was done to them.
// It never seeks, so the file may be a pipe.
class DataFileReader {
 public:
  enum class Outcome {
    kOk,
    kDamaged,  // the header is cut, or is of a kind that is not known
    kKeyMissing,
    kWrongKey,
    kNoCipher,  // the reason is in `err`
  };

  // `file` must outlive the reader. Its own read errors are for the caller to notice.
  explicit DataFileReader(UTIStream& file);

  // Call it once. A key is ignored if the file is not encrypted.
  [[nodiscard]] Outcome Open(std::optional<std::string_view> key, DBQDCIError& err);

  UTBufferedIStream& rows() { return *rows_; }
  // Ask at the end of the rows: whether they ended because the file is cut or damaged.
  bool is_damaged() const;

 private:
  Outcome StartDecryption(const ExtUnloadHdr& hdr, std::string_view key, DBQDCIError& err);

  std::vector<uint8_t> file_buffer_;
  UTIStreamBuffer file_;
  std::optional<DecryptIStream> decrypting_;
  std::optional<UTZipDecompressIStream> inflating_;
  std::vector<uint8_t> inflated_buffer_;
  std::optional<UTIStreamBuffer> inflated_;
  UTBufferedIStream* rows_ = &file_;
};

}  // namespace admintool
