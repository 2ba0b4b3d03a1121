// Fixed-width integers in byte strings: unaligned loads and stores in either byte order, a reader
// that cannot run past its input, and the matching writer.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace admintool {

static_assert(std::endian::native == std::endian::little);

using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <std::integral T>
constexpr T ByteSwap(T value) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
  return value;
}

template <std::integral T>
T LoadLittle(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <std::integral T>
T LoadBig(const void* from) {
  return ByteSwap(LoadLittle<T>(from));
}

template <std::integral T>
void StoreLittle(void* to, T value) {
  std::memcpy(to, &value, sizeof value);
}

template <std::integral T>
void StoreBig(void* to, T value) {
  StoreLittle(to, ByteSwap(value));
}

// Reads bytes that come from outside. A read past the end yields zero or an empty view and fails
// the reader for good, so a whole record can be read first and ok() asked once. The views that it
// returns point into the input.
class ByteReader {
 public:
  explicit ByteReader(ByteView input, std::endian order = std::endian::little)
      : input_(input), order_(order) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return input_.size() - position_; }
  bool at_end() const { return remaining() == 0; }

  template <std::integral T>
  T Read() {
    const ByteView bytes = ReadBytes(sizeof(T));
    if (bytes.empty()) return 0;
    return order_ == std::endian::little ? LoadLittle<T>(bytes.data()) : LoadBig<T>(bytes.data());
  }

  ByteView ReadBytes(size_t count) {
    if (count > remaining()) {
      Fail();
      return {};
    }
    position_ += count;
    return input_.subspan(position_ - count, count);
  }

  std::string_view ReadText(size_t count) { return AsText(ReadBytes(count)); }
  void Skip(size_t count) { ReadBytes(count); }

  void Seek(size_t position) {
    if (!ok_ || position > input_.size()) return Fail();
    position_ = position;
  }

  // For a caller that finds a value it cannot accept.
  void Fail() {
    ok_ = false;
    position_ = input_.size();
  }

 private:
  ByteView input_;
  size_t position_ = 0;
  std::endian order_;
  bool ok_ = true;
};

// Appends to a vector that the caller owns.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& output, std::endian order = std::endian::little)
      : output_(output), order_(order) {}

  size_t position() const { return output_.size(); }

  template <std::integral T>
  void Write(T value) {
    const size_t start = position();
    output_.resize(start + sizeof value);
    Overwrite(start, value);
  }

  // Fills in a field written earlier, such as a length that was not yet known.
  template <std::integral T>
  void Overwrite(size_t position, T value) {
    StoreLittle(&output_[position], order_ == std::endian::little ? value : ByteSwap(value));
  }

  void WriteBytes(ByteView bytes);
  void WriteText(std::string_view text) { WriteBytes(AsBytes(text)); }

  // Appends `count` zero bytes and gives them to the caller to fill in, so that a record whose
  // size is known first is written in place, with one growth of the output.
  MutableByteView Extend(size_t count) {
    const size_t start = position();
    output_.resize(start + count);
    return {output_.data() + start, count};
  }

 private:
  std::vector<uint8_t>& output_;
  std::endian order_;
};

}  // namespace admintool
