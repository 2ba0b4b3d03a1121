// The input as a table and a download of its records: a column count, a byte per column (the
// domain, and bit 7 for nullable), then opcodes, packed rows and long values. It is read through
// each of the four download streams, decoding rows as the download does; all four must tell the
// same story, and a download that reads as complete must have ended its table with opcode 0 and
// no stream error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/temp/page_files/page_file.h"
#include "sync/download/domain_map.h"
#include "sync/download/domain_mapper.h"
#include "sync/download/sync_streams.h"

namespace {

using namespace admintool;
using namespace admintool::sync;

constexpr unsigned kMostColumns = 16;
constexpr uint8_t kNullable = 0x80;

class Bytes final : public DownloadSource {
 public:
  explicit Bytes(ByteView bytes) : bytes_(bytes) {}
  uint32_t ReadData(uint8_t* buffer, uint32_t length, bool* error) override {
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, bytes_.size() - at_));
    if (count != 0) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    if (error != nullptr) *error = false;
    return count;
  }

 private:
  ByteView bytes_;
  size_t at_ = 0;
};

class Host final : public DownloadStreamHost {
 public:
  Host() { manager_.init(&env_, VFileManager::kMinimumCacheSize, "", nullptr); }
  ~Host() { manager_.fini(); }
  VFileManager& TempFileManager() override { return manager_; }
  void LogIOError() override {}
  bool Cancelled() override { return false; }

 private:
  VEnvironment env_;
  VFileManager manager_;
};

// A descriptor over a copy of the bytes.
int MemoryFile(ByteView bytes) {
  const int fd = memfd_create("download", 0);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  return fd;
}

struct Table {
  std::vector<a_value_hold> columns;
  uint16_t bit_bytes = 0;
};

// Reads the table's records and tells what it found, value bytes included.
std::string Read(RPInputSyncStream& strm, const Table& table) {
  if (strm.Init() != 0) return "no start";
  strm.Reinit(table.bit_bytes);
  std::string story;
  std::vector<std::vector<uint64_t>> buffers(table.columns.size(), std::vector<uint64_t>(4200));
  std::vector<int16_t> indicators(table.columns.size());
  VariantDataArray slots(static_cast<uint32_t>(table.columns.size()), 1);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    slots.slot(static_cast<uint32_t>(i)) = table.columns[i];
    slots.slot(static_cast<uint32_t>(i)).val = buffers[i].data();
    slots.slot(static_cast<uint32_t>(i)).nulls = &indicators[i];
  }
  for (;;) {
    uint8_t opcode = 0;
    if (strm.ReadChunk(&opcode, 1) != 1) return story + " cut";
    story += " " + std::to_string(opcode);
    if (opcode == 0) return story + (strm.is_error() ? " error" : " end");
    if (opcode == 4) {
      if (strm.ReadChunk(nullptr, 4) != 4) return story + " cut";
      continue;
    }
    if (opcode == 10) continue;
    if (opcode != 1 && opcode != 2) return story + " unknown";
    if (!strm.ReadRowHeader(true)) return story + " no header";
    RPDomainMapper mapper(slots, strm);
    const int decoded = mapper.populate();
    strm.EndRow();
    if (decoded == 0) return story + " bad row";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      story += indicators[i] != 0 ? "N" : "V";
      const auto* bytes = reinterpret_cast<const char*>(buffers[i].data());
      story.append(bytes, 24);
    }
    SkipBlobDomainMapper skip(slots, strm);
    if (skip.populate() == 0) return story + " cut value";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] % kMostColumns, size - 1);
  Table table;
  uint32_t bits = 0;
  for (size_t i = 1; i <= count; ++i) {
    const auto domain = static_cast<a_defined_domain>((data[i] & ~kNullable) % LAST_DOMAIN);
    if (!RPIsColumnDomain(domain)) continue;
    const bool nullable = (data[i] & kNullable) != 0;
    const a_defined_domain host = defaultDomainMap[domain];
    const uint32_t width = data[i] % 40 + 1;
    a_value_hold slot{.type = domain, .mappedType = host, .is_nullable = nullable, .is_mapped = 1};
    slot.len = static_cast<int16_t>(host == DOMAIN_NUMERIC ? width % 30 + 1
                                                           : HostSqlLength(domain, host, width, 0));
    slot.scale = static_cast<int16_t>(host == DOMAIN_NUMERIC ? width % 7 % (slot.len + 1) : 0);
    table.columns.push_back(slot);
    bits += RPBitsForDomain(domain, nullable);
  }
  table.bit_bytes = static_cast<uint16_t>((bits + 7) / 8);
  const ByteView download(data + 1 + count, size - 1 - count);

  Host host;
  Bytes direct_source(download);
  DirectReadSyncStream direct(&direct_source);
  const std::string expected = Read(direct, table);

  Bytes buffered_source(download);
  BufferedSyncStream buffered(&buffered_source, host, nullptr, 700);
  const int file = MemoryFile(download);
  FileBasedSyncStream from_file(file);
  const size_t kept = download.size() / 2;
  const int restart = MemoryFile(download.first(kept));
  Bytes rest_source(download.subspan(kept));
  RestartedSyncStream restarted(&rest_source, host, nullptr, 700, restart, kept);
  // A download of nothing gives the buffered forms no start; the others find it cut.
  const bool empty = download.empty();
  for (RPInputSyncStream* strm :
       {static_cast<RPInputSyncStream*>(&buffered), static_cast<RPInputSyncStream*>(&from_file),
        static_cast<RPInputSyncStream*>(&restarted)}) {
    const std::string story = Read(*strm, table);
    if (story != expected && !(empty && story == "no start")) std::abort();
  }
  const bool complete = expected.size() >= 4 && expected.ends_with(" end");
  if (complete && direct.is_error()) std::abort();
  close(file);
  close(restart);
  return 0;
}
