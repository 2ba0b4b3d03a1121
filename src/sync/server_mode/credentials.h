// The credentials of a server-mode login (AC): the user id, a NUL byte and the password,
// scrambled and written in base64, four characters for every three bytes. Scrambling keeps a
// password from a passing glance and nothing more; docs/sync-server-mode.md gives the keystream
// and test vectors, since every controlling client must produce the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool::sync {

struct Credentials {
  std::string uid;
  std::string pwd;
  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  Credentials(Credentials&&) = default;
  ~Credentials();  // wipes both
};

std::string EncodeCredentials(std::string_view uid, std::string_view pwd);

// Nothing when the text is not base64. The user id ends at the first NUL, the password at the next
// NUL or at the end. Every intermediate copy is wiped.
std::optional<Credentials> DecodeCredentials(std::string_view text);

}  // namespace admintool::sync
