// The server's download response as the source of a download stream.
#pragma once

#include "sync/download/download_source.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync {

class ResponseSource final : public DownloadSource {
 public:
  explicit ResponseSource(TVResponseReader& reader) : reader_(reader) {}

  uint32_t ReadData(uint8_t* buffer, uint32_t length, bool* error) override {
    return static_cast<uint32_t>(reader_.ReadData(buffer, length, error));
  }

 private:
  TVResponseReader& reader_;
};

}  // namespace admintool::sync
