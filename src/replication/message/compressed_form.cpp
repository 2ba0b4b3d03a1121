/*
 * Deflates a message body behind a fixed 72-byte prefix and inflates it again. CompressBody has to
 * run first, because it sizes the buffer and stores the length. StampHeader then fills in the
 * header and the check, and can be repeated for another recipient without compressing again.
 * ReadCompressedForm tests the prefix before it gives zlib anything.
 */
#include "replication/message/compressed_form.h"

#include <zlib.h>

#include <algorithm>

#include "base/bytes.h"

namespace admintool {
namespace {

constexpr size_t kLengthOffset = kMessageHeaderSize;
constexpr size_t kCheckOffset = kLengthOffset + sizeof(uint32_t);

Bytef* At(std::string& text, size_t offset) {
  return reinterpret_cast<Bytef*>(text.data()) + offset;
}

// Covers the header and the length; the body has zlib's own check.
uint32_t Check(std::string_view stored) {
  return static_cast<uint32_t>(adler32(1, AsBytes(stored).data(), kCheckOffset));
}

}  // namespace

bool CompressBody(std::string_view body, int level, size_t limit, std::string& stored) {
  uLongf size = std::min<uLongf>(compressBound(body.size()), limit);
  stored.resize(kCompressedPrefixSize + size);
  if (compress2(At(stored, kCompressedPrefixSize), &size, AsBytes(body).data(), body.size(),
                level) != Z_OK) {
    return false;
  }
  stored.resize(kCompressedPrefixSize + size);
  // The length counts the header and the plain body, so a body of 100 bytes stores 164.
  StoreLittle(At(stored, kLengthOffset), static_cast<uint32_t>(kMessageHeaderSize + body.size()));
  return true;
}

void StampHeader(std::string_view header, std::string& stored) {
  header.copy(stored.data(), kMessageHeaderSize);
  // The check covers the header, so it must follow the copy.
  StoreLittle(At(stored, kCheckOffset), Check(stored));
}

MSGRET ReadCompressedForm(std::string_view stored, size_t limit, std::string& message) {
  ByteReader reader(AsBytes(stored));
  const std::string_view header = reader.ReadText(kMessageHeaderSize);
  const size_t length = reader.Read<uint32_t>();
  const auto check = reader.Read<uint32_t>();
  const ByteView deflated = reader.ReadBytes(reader.remaining());
  // The test for an empty body comes first because Check reads 68 bytes without looking at the
  // size.
  if (deflated.empty() || check != Check(stored) || length < kMessageHeaderSize || length > limit) {
    return MSG_CORRUPT;
  }

  // One byte of room too many shows a body that is longer than it should be.
  const size_t expected = length - kMessageHeaderSize;
  uLongf size = expected + 1;
  message.assign(header).resize(length + 1);
  const int result =
      uncompress(At(message, kMessageHeaderSize), &size, deflated.data(), deflated.size());
  message.resize(length);
  // Kept apart from corruption, which makes ReadFromLink try the printable form.
  if (result == Z_MEM_ERROR) return MSG_NO_MEMORY;
  return result == Z_OK && size == expected ? MSG_SUCCESS : MSG_CORRUPT;
}

}  // namespace admintool
