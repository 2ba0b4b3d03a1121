// Byte streams, compression, number text and MD5, each beside the usual way to do the same.
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/encoding/md5.h"
#include "base/streams/buffering_streams.h"
#include "base/streams/file_streams.h"
#include "base/streams/zip_streams.h"
#include "base/text/gfmt.h"
#include "support/compare.h"

namespace admintool::bench {
namespace {

// 1 << 20 is 1,048,576, so Rows(24 * kMebibyte) asks for 25,165,824 bytes.
constexpr size_t kMebibyte = 1 << 20;
// Both sides of a comparison read and buffer in pieces of this size, so neither gains from larger
// system calls.
constexpr size_t kPiece = 64 << 10;

// Stays active in builds that define NDEBUG, unlike assert. That matters because the conditions
// passed in do work themselves, such as opening files and writing.
void Require(bool condition) {
  if (!condition) std::abort();
}

// A file that is gone when the program ends, reached by a name that child processes can open.
class ScratchFile {
 public:
  // The FILE stays open after construction: path() leads through its descriptor, and tmpfile
  // removes the file once it is closed.
  explicit ScratchFile(std::string_view contents) {
    std::FILE* file = std::tmpfile();
    Require(file != nullptr && PosixOStream(fileno(file), false).put(contents) == contents.size());
    // The path names this process by number, as in "/proc/4242/fd/3", because "self" would mean
    // the child in a program such as md5sum. The object is made before Compare forks, so the
    // number is that of the parent, which outlives each run.
    path_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fileno(file));
  }

  const std::string& path() const { return path_; }

  // Hands the contents to `consume`, piece by piece.
  template <typename Consumer>
  void Read(Consumer consume) const {
    // Opening the path anew gives a file offset of its own at 0. Each run thus reads from the
    // start, wherever the constructor's writing or another run left off.
    PosixIStream input;
    Require(input.open(path_, O_RDONLY, 0));
    std::vector<uint8_t> piece(kPiece);
    // The last piece may be short, so the view is cut to the length that was read.
    while (const size_t length = input.get(piece.data(), kPiece))
      consume(ByteView(piece).first(length));
  }

 private:
  std::string path_;
};

// Text like that of an unloaded table.
std::string Rows(size_t size) {
  // The fixed seed yields the same rows on every run, which keeps timings comparable.
  std::mt19937 random(1);
  std::string rows;
  // Whole rows only: the loop stops after the row that reaches `size`, so the text may be longer
  // than asked by part of a row. The day is 10 plus 0 to 19, so it has two digits.
  for (int id = 0; rows.size() < size; ++id) {
    rows += std::to_string(id) + ",'customer " + std::to_string(random() % 5000) + "',2020-01-" +
            std::to_string(10 + random() % 20) + "," + std::to_string(random() % 100000) + ".50\n";
  }
  return rows;
}

// A loop this short runs a third slower when it straddles a cache line, so both start on one.
[[gnu::noinline, gnu::aligned(64)]] void PutBytes(UTOStream& output, size_t count) {
  // The cast wraps, so the bytes run from 0 to 255 and start again.
  for (size_t i = 0; i < count; ++i) output.put(static_cast<uint8_t>(i));
}

// The unlocked form spares the peer a stream lock for each byte, which would otherwise dominate
// its time.
[[gnu::noinline, gnu::aligned(64)]] void PutBytes(std::FILE* file, size_t count) {
  for (size_t i = 0; i < count; ++i) putc_unlocked(static_cast<uint8_t>(i), file);
}

void SingleBytes() {
  constexpr size_t kCount = 500 * kMebibyte;
  // Static, so that lambdas without captures can use it. Both sides may share it because each runs
  // in its own child process.
  static char buffer[kPiece];
  Compare(
      "put, 500 MiB of single bytes",
      [] {
        PosixOStream file;
        Require(file.open("/dev/null", O_WRONLY, 0));
        UTOStreamBuffer output(file, buffer, sizeof buffer);
        PutBytes(output, kCount);
        // Brings out what the buffer still holds, as fclose does for the peer, so both sides time
        // the full output.
        Require(output.flush());
      },
      "putc_unlocked",
      [] {
        std::FILE* file = std::fopen("/dev/null", "w");
        // setvbuf has to precede any other operation on the stream.
        Require(file != nullptr && std::setvbuf(file, buffer, _IOFBF, sizeof buffer) == 0);
        PutBytes(file, kCount);
        Require(std::fclose(file) == 0);
      });
}

// Runs a file through deflate or inflate, and drops the output.
void RunZlib(const ScratchFile& file, z_stream& stream, int (*transform)(z_stream*, int),
             int last_flush) {
  std::vector<uint8_t> output(kPiece);
  int result = Z_OK;
  // Calls `transform` until it leaves room in the output, which shows that the input is used up. A
  // piece that yields 150 KiB takes three calls, of 64, 64 and 22 KiB; stopping after the first
  // would lose the rest.
  const auto pump = [&](ByteView input, int flush) {
    // zlib declares next_in without const, but it does not write to the input.
    stream.next_in = const_cast<uint8_t*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    do {
      stream.next_out = output.data();
      stream.avail_out = kPiece;
      result = transform(&stream, flush);
    } while (stream.avail_out == 0);
  };
  file.Read([&](ByteView piece) { pump(piece, Z_NO_FLUSH); });
  // With Z_FINISH this drains what deflate has held back. inflate finds the end of its stream by
  // itself, so with no input left it only reports Z_STREAM_END again.
  pump({}, last_flush);
  // One check at the end is enough for inflate: a truncated or damaged stream never reaches
  // Z_STREAM_END.
  Require(result == Z_STREAM_END);
}

void Compression() {
  const ScratchFile plain(Rows(24 * kMebibyte));
  Compare(
      "zip stream, compress 24 MiB",
      [&] {
        PosixOStream file;
        Require(file.open("/dev/null", O_WRONLY, 0));
        UTZipCompressOStream zip(file, UTZipAlgorithm::COMPRESS_ZIP);
        plain.Read([&](ByteView piece) { zip.put(piece); });
        Require(zip.finish());
      },
      "zlib deflate",
      [&] {
        // The zeroed struct matters: null zalloc, zfree and opaque select zlib's own allocator.
        z_stream stream{};
        Require(deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK);
        RunZlib(plain, stream, deflate, Z_FINISH);
      });
}

std::string Compressed(const std::string& text) {
  // `size` goes in as the room available, the most that compress can need, and comes back as the
  // length written; hence the substr.
  uLongf size = compressBound(text.size());
  std::string packed(size, '\0');
  Require(compress(reinterpret_cast<Bytef*>(packed.data()), &size, AsBytes(text).data(),
                   text.size()) == Z_OK);
  return packed.substr(0, size);
}

void Decompression() {
  const ScratchFile packed(Compressed(Rows(96 * kMebibyte)));
  Compare(
      "zip stream, decompress 96 MiB",
      [&] {
        PosixIStream file;
        Require(file.open(packed.path(), O_RDONLY, 0));
        UTZipDecompressIStream zip(file, UTZipAlgorithm::DECOMPRESS_ZIP);
        std::vector<uint8_t> piece(kPiece);
        while (zip.get(piece.data(), kPiece) != 0) Keep(piece);
        // A 0 from get ends the loop, so an error has to be asked for separately.
        Require(!zip.is_error());
      },
      "zlib inflate",
      [&] {
        z_stream stream{};
        Require(inflateInit(&stream) == Z_OK);
        RunZlib(packed, stream, inflate, Z_NO_FLUSH);
      });
}

void Doubles() {
  std::mt19937_64 random(1);
  std::vector<double> values;
  for (int i = 0; i < 50'000; ++i) {
    // Half the values spread over many orders of magnitude, as one standard deviation is a factor
    // of e^20, about 485 million. The other half look like amounts: 1234567 becomes 12345.67.
    values.push_back(std::lognormal_distribution(0.0, 20.0)(random));
    values.push_back(static_cast<double>(random() % 10'000'000) / 100);
  }
  const auto over_all_values = [&](auto format) {
    return [&values, format] {
      char text[39];
      for (int round = 0; round < 50; ++round) {
        for (const double value : values) Keep(format(text, value));
      }
    };
  };
  Compare("gfmt, 5 million doubles",
          over_all_values([](auto& text, double value) { return gfmt(text, sizeof text, value); }),
          "std::to_chars", over_all_values([](auto& text, double value) {
            return std::to_chars(text, text + sizeof text, value);
          }));
}

// The peer is a separate program that opens the scratch file by its path, so its start counts in
// its time.
void Digest() {
  const ScratchFile file(std::string(256 * kMebibyte, 'x'));
  Compare(
      "MD5, 256 MiB file",
      [&] {
        md5_state_t state;
        md5_init(&state);
        file.Read([&](ByteView piece) { md5_append(&state, piece); });
        Md5Digest digest;
        md5_finish(&state, digest.data());
        Keep(digest);
      },
      "md5sum", [&] { Require(std::system(("md5sum >/dev/null " + file.path()).c_str()) == 0); });
}

}  // namespace
}  // namespace admintool::bench

int main() {
  admintool::bench::SingleBytes();
  admintool::bench::Compression();
  admintool::bench::Decompression();
  admintool::bench::Doubles();
  admintool::bench::Digest();
}
