// The streams between the rows of a table and its data file (docs/data-files.md):
//
//   StreamHolder streams;
//   UTOStream* rows = CreateOutputStream(std::move(file), {.compress = true}, streams, err);
//   if (rows == nullptr) return Report(err);
//   RowWriter(*rows, '\\', charset)...                     // row_writer.h
//   if (!streams.close()) return Report(streams.file_error());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/streams/buffering_streams.h"
#include "base/streams/file_streams.h"
#include "base/streams/zip_streams.h"
#include "crypto/encrypting_streams.h"

namespace admintool {

// Owns the streams of one file. Set them from the file upwards.
class StreamHolder {
 public:
  void setFileStream(std::unique_ptr<UTFileOStream> stream) { _file_ostream = std::move(stream); }
  void setEncryptionStream(std::unique_ptr<EncryptOStream> stream) {
    _enc_ostream = std::move(stream);
  }
  void setCompressionStream(std::unique_ptr<UTZipOStream> stream) {
    _comp_ostream = std::move(stream);
  }
  UTFileOStream* getFileStream() const { return _file_ostream.get(); }

  // Puts a buffer on top of `stream`, which is the topmost of those above.
  UTOStream& Buffer(UTOStream& stream);

  // Finishes the streams from the top down. False if any byte written since the start did not
  // reach the file. A second call does nothing.
  [[nodiscard]] bool close();
  // After such a failure, the system's reason if there is one.
  const UTErrorCode& file_error() const { return file_error_; }

 private:
  std::unique_ptr<UTFileOStream> _file_ostream;
  std::unique_ptr<EncryptOStream> _enc_ostream;
  std::unique_ptr<UTZipOStream> _comp_ostream;
  std::vector<uint8_t> buffer_;
  std::optional<UTOStreamBuffer> buffered_;
  UTErrorCode file_error_;
};

struct DataFileEncoding {
  bool compress = false;
  std::optional<std::string_view> key = {};  // encrypts
  const char* algorithm = nullptr;           // null for AES-128
  uint16_t chunk_size = 0;                   // with a key: the database's page size
};

// Builds the chain in `streams`, writes the extended header if one is due, and gives the buffered
// stream that takes the rows. Null, with the reason in `err`, if the encryption cannot be set up.
// A failed write ends that stream, and shows again in StreamHolder::close.
UTOStream* CreateOutputStream(std::unique_ptr<UTFileOStream> file_stream,
                              const DataFileEncoding& encoding, StreamHolder& streams,
                              DBQDCIError& err);

}  // namespace admintool
