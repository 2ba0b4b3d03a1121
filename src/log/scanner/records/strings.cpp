#include "log/scanner/records/strings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/streams/bit_string.h"
#include "base/streams/memory_streams.h"
#include "log/scanner/records/definitions.h"
#include "log/scanner/records/domains.h"

namespace admintool {
namespace {

constexpr std::string_view kBlobDiscarded = "Warning: Blob data discarded";
constexpr size_t kCopyChunkSize = 4096;

// The kinds of store for long values.
constexpr signed char kTextBlob = 1;
constexpr signed char kBinaryBlob = 2;

// The bytes of a length-prefixed value, straight from the log.
class PlainBytes {
 public:
  explicit PlainBytes(a_readlog_info& scan)
      : stream_(scan.stream), size_(scan.reader.ReadLength()) {}

  uint32_t size() const { return size_; }
  static uint32_t bit_length() { return 0; }

  void Expect() { stream_.Expect(size_); }
  void Read(char* buffer, size_t count) { stream_.RL_Read(buffer, count); }
  void Skip() { stream_.RL_Skip(size_); }

 private:
  LogStream& stream_;
  uint32_t size_;
};

// The bytes of a bit string, expanded from its serialized form.
class ExpandedBits {
 public:
  explicit ExpandedBits(a_readlog_info& scan)
      : scan_(scan), position_(scan.position()), serialized_(scan.reader.RL_ReadLString()) {
    if (!serialized_.empty() && serialized_.size() < sizeof(uint32_t)) suicide(kScanCorrupt);
  }

  uint32_t size() const { return static_cast<uint32_t>((uint64_t{bit_length()} + 7) / 8); }
  uint32_t bit_length() const { return bits_.BitLength(); }

  // A few bytes of runs can claim half a gigabyte, which would cost time and space out of all
  // proportion to the log. So the claim is believed only if the groups describe it, and if the log
  // could have held the string's bytes as they are.
  void Expect() const {
    UTBufIStream stream(serialized_);
    if (InputBitString(stream).Skip(BitStringWords(bit_length())) != 0) suicide(kScanCorrupt);
    if (!scan_.stream.LogHolds(size())) {
      scan_.Error(msg::kLogValueTooLong, scan_.Position(position_), size());
      suicide(kScanCorrupt);
    }
  }

  // Only the last count may end within a word.
  void Read(char* buffer, size_t count) {
    for (size_t done = 0; done < count; done += sizeof(uint32_t)) {
      uint32_t word = 0;
      bits_.ReadWordNoSwap(word);
      std::memcpy(buffer + done, &word, std::min(sizeof word, count - done));
    }
  }

  void Skip() const { Expect(); }

 private:
  a_readlog_info& scan_;
  a_redo_pos position_;
  std::string serialized_;
  UTBufIStream stream_{serialized_};
  InputBitString bits_{stream_};
};

a_log_value Described(a_readlog_info& scan, a_domain domain, std::string_view bytes) {
  return {.data = bytes,
          .nchar_charset = IsNational(domain) ? NationalCharset(scan) : nullptr,
          .needs_quotes = IsCharacter(domain),
          .binary = !IsCharacter(domain),
          .is_null = false};
}

template <typename Source>
a_log_value ReadWhole(a_readlog_info& scan, a_domain domain, Source& source) {
  if (scan.recovering) {
    source.Skip();
    return Described(scan, domain, "");
  }
  source.Expect();
  char* const bytes = scan.operation.LogOpMemAlloc(size_t{source.size()} + 1);
  source.Read(bytes, source.size());
  bytes[source.size()] = '\0';
  a_log_value value = Described(scan, domain, {bytes, source.size()});
  value.bitstr_bitlength = source.bit_length();
  return value;
}

template <typename Source>
void CopyToStore(a_readlog_info& scan, Source& source, a_column_value& value) {
  source.Expect();
  const bool binary = IsByteString(value.cd->domain.domain_id);
  VStore* const store =
      scan.connections.admin().createBlob(source.size(), binary ? kBinaryBlob : kTextBlob);
  std::array<char, kCopyChunkSize> chunk;
  for (size_t left = source.size(); left > 0;) {
    const size_t count = std::min(left, chunk.size());
    source.Read(chunk.data(), count);
    store->write(chunk.data(), count);
    left -= count;
  }
  value.is_blob = true;
  value.blob_id = static_cast<int32_t>(store->storeToAddress());
  value.data = {.bitstr_bitlength = source.bit_length(), .is_null = false};
}

template <typename Source>
void ReadColumn(a_readlog_info& scan, a_column_value& value) {
  const a_scan_log& sinfo = scan.sinfo;
  const a_domain domain = value.cd->domain.domain_id;
  Source source(scan);
  if (source.size() > value.cd->max_col_length) suicide(kScanCorrupt);

  const bool is_long = sinfo.check_datatype ? sinfo.blob_support && value.is_blob
                                            : source.size() >= sinfo.blob_threshold_len;
  if (!is_long || scan.recovering) {
    value.is_blob = false;
    value.data = ReadWhole(scan, domain, source);
  } else if (scan.settings.process_blobs) {
    CopyToStore(scan, source, value);
  } else {
    source.Skip();
    if (!sinfo.blob_support) Message(sinfo.logrtn, "%1!s!", kBlobDiscarded);
    value.data = Described(scan, domain, sinfo.blob_support ? "" : kBlobDiscarded);
  }
}

// With the checks and the message of ReadColumn, whichever way that would have kept the value: each
// way reads or skips the bytes after Expect, as Skip does.
template <typename Source>
void SkipColumn(a_readlog_info& scan, const a_log_column& column, bool is_blob) {
  const a_scan_log& sinfo = scan.sinfo;
  Source source(scan);
  if (source.size() > column.max_col_length) suicide(kScanCorrupt);
  source.Skip();
  const bool is_long = sinfo.check_datatype ? sinfo.blob_support && is_blob
                                            : source.size() >= sinfo.blob_threshold_len;
  if (is_long && !scan.settings.process_blobs && !sinfo.blob_support) {
    Message(sinfo.logrtn, "%1!s!", kBlobDiscarded);
  }
}

template <typename Source>
a_log_value ReadWithoutColumn(a_readlog_info& scan, a_domain domain) {
  Source source(scan);
  return ReadWhole(scan, domain, source);
}

}  // namespace

a_log_value ReadString(a_readlog_info& scan, a_domain domain) {
  return IsBitString(domain) ? ReadWithoutColumn<ExpandedBits>(scan, domain)
                             : ReadWithoutColumn<PlainBytes>(scan, domain);
}

void SkipColumnString(a_readlog_info& scan, const a_log_column& column, bool is_blob) {
  if (IsBitString(column.domain.domain_id)) {
    SkipColumn<ExpandedBits>(scan, column, is_blob);
  } else {
    SkipColumn<PlainBytes>(scan, column, is_blob);
  }
}

void ReadColumnString(a_readlog_info& scan, a_column_value& value) {
  if (IsBitString(value.cd->domain.domain_id)) {
    ReadColumn<ExpandedBits>(scan, value);
  } else {
    ReadColumn<PlainBytes>(scan, value);
  }
}

}  // namespace admintool
