#include "sync/server_mode/credentials.h"

#include <cstdint>

#include "base/encoding/base64.h"
#include "base/text/wipe.h"

namespace admintool::sync {
namespace {

// A fixed public keystream: the top byte of a linear congruential generator, advanced once per
// byte. Both directions are the same XOR, so the length is kept.
void Scramble(std::string& bytes) {
  constexpr uint32_t kSeed = 0x5EC0DE17;
  constexpr uint32_t kMultiplier = 22695477;
  constexpr uint32_t kIncrement = 1;
  constexpr int kTopByteShift = 24;
  uint32_t state = kSeed;
  for (char& c : bytes) {
    state = state * kMultiplier + kIncrement;
    c = static_cast<char>(static_cast<uint8_t>(c) ^ (state >> kTopByteShift));
  }
}

}  // namespace

Credentials::~Credentials() {
  Wipe(uid);
  Wipe(pwd);
}

std::string EncodeCredentials(std::string_view uid, std::string_view pwd) {
  std::string bytes;
  bytes.reserve(uid.size() + 1 + pwd.size());
  bytes.append(uid).push_back('\0');
  bytes.append(pwd);
  const ScopedWipe wipe(bytes);
  Scramble(bytes);
  return base64_encode(bytes);
}

std::optional<Credentials> DecodeCredentials(std::string_view text) {
  std::string bytes(Base64MaxDecodedLength(text.size()), '\0');
  const ScopedWipe wipe(bytes);
  const size_t length = base64_decode(bytes.data(), text.data(), text.size());
  if (length == kBase64Error) return std::nullopt;
  bytes.resize(length);
  Scramble(bytes);

  Credentials credentials;
  const size_t uid_end = bytes.find('\0');
  credentials.uid.assign(bytes, 0, uid_end);
  if (uid_end != std::string::npos) {
    const size_t pwd_end = bytes.find('\0', uid_end + 1);
    credentials.pwd.assign(
        bytes, uid_end + 1,
        pwd_end == std::string::npos ? std::string::npos : pwd_end - uid_end - 1);
  }
  return credentials;
}

}  // namespace admintool::sync
