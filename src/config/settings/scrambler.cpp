#include "config/settings/scrambler.h"

#include "base/bytes.h"
#include "base/files/file_utils.h"
#include "base/text/ascii.h"
#include "base/text/wipe.h"

namespace admintool {
namespace {

// An image is the marker, a 16-bit length, the text and a NUL, all scrambled. The marker is chosen
// so that its scrambled form, D4 FE 00 93, cannot begin a text in any character set.
constexpr std::string_view kMarker{"\x4A\xA9\x3D\xE1", 4};
constexpr size_t kHeaderSize = kMarker.size() + sizeof(uint16_t);
constexpr size_t kImageOverhead = kHeaderSize + 1;
static_assert(kMaxScrambledText + kImageOverhead == UINT16_MAX);

enum class Direction { kScramble, kUnscramble };

// Each byte is XORed with the top byte of a linear congruential generator that is also fed the
// scrambled bytes, so equal runs of text do not look alike. Stored files depend on these numbers.
void Transform(std::string& data, Direction direction) {
  constexpr uint32_t kSeed = 0x9E3779B9;
  constexpr uint32_t kMultiplier = 1664525;
  constexpr uint32_t kIncrement = 1013904223;
  constexpr int kTopByteShift = 24;

  uint32_t state = kSeed;
  for (char& c : data) {
    const uint8_t in = c;
    const uint8_t out = in ^ (state >> kTopByteShift);
    state = (state + (direction == Direction::kScramble ? out : in)) * kMultiplier + kIncrement;
    c = static_cast<char>(out);
  }
}

}  // namespace

std::string IniEncryptBlock(std::string_view password) {
  std::string bytes(password.size() + 1, '\0');
  password.copy(bytes.data(), password.size());
  Transform(bytes, Direction::kScramble);

  std::string block;
  for (const uint8_t byte : bytes)
    block += {kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 0xF]};
  return block;
}

std::optional<std::string> IniDecryptBlock(std::string_view block) {
  if (block.empty() || block.size() % 2 != 0) return std::nullopt;
  std::string password;
  for (size_t at = 0; at < block.size(); at += 2) {
    const int high = HexDigitValue(block[at]);
    const int low = HexDigitValue(block[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    password += static_cast<char>(high << 4 | low);
  }
  Transform(password, Direction::kUnscramble);
  if (password.find('\0') != password.size() - 1) {
    Wipe(password);
    return std::nullopt;
  }
  password.pop_back();
  return password;
}

std::optional<std::string> encryptIniFile(std::string_view text, uint8_t flags) {
  if (!(flags & kIniScramble) || text.size() > kMaxScrambledText) return std::nullopt;
  std::string image(text.size() + kImageOverhead, '\0');
  kMarker.copy(image.data(), kMarker.size());
  StoreLittle(&image[kMarker.size()], static_cast<uint16_t>(text.size() + 1));
  text.copy(&image[kHeaderSize], text.size());
  Transform(image, Direction::kScramble);
  return image;
}

an_ini_file_encrypted_flag decryptIniFile(std::string& data) {
  if (IsIniDataEncrypted(data) != INI_FILE_ENCRYPTED) return INI_FILE_NOT_ENCRYPTED;
  std::string header = data.substr(0, kHeaderSize);
  Transform(header, Direction::kUnscramble);
  if (LoadLittle<uint16_t>(&header[kMarker.size()]) != data.size() - kHeaderSize) {
    return INI_FILE_NOT_ENCRYPTED;
  }
  Transform(data, Direction::kUnscramble);
  data.erase(0, kHeaderSize).pop_back();
  return INI_FILE_ENCRYPTED;
}

an_ini_file_encrypted_flag IsIniDataEncrypted(std::string_view data) {
  if (data.size() < kImageOverhead) return INI_FILE_NOT_ENCRYPTED;
  std::string marker(data.substr(0, kMarker.size()));
  Transform(marker, Direction::kUnscramble);
  return marker == kMarker ? INI_FILE_ENCRYPTED : INI_FILE_NOT_ENCRYPTED;
}

an_ini_file_encrypted_flag IsIniFileEncrypted(const std::string& filename) {
  const std::optional<std::string> start = ReadFileStart(filename, kImageOverhead);
  return start && !start->empty() ? IsIniDataEncrypted(*start) : INI_FILE_UNKNOWN;
}

}  // namespace admintool
