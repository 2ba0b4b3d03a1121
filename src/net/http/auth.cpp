#include "net/http/auth.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "base/encoding/base64.h"
#include "base/encoding/md5.h"
#include "base/os/random.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "base/text/wipe.h"
#include "net/http/fields.h"
#include "net/text.h"

namespace admintool {
namespace {

constexpr std::string_view kChallengeFields[] = {"nonce", "opaque", "realm", "algorithm", "qop"};
constexpr std::string_view kInfoFields[] = {"cnonce", "nc", "qop", "rspauth", "nextnonce"};
constexpr size_t kClientNonceBytes = 16;

// The MD5 of the parts joined by colons, in hexadecimal.
std::string Hash(std::initializer_list<std::string_view> parts) {
  md5_state_t state;
  md5_init(&state);
  for (const std::string_view& part : parts) {
    if (&part != parts.begin()) md5_append(&state, ":");
    md5_append(&state, part);
  }
  Md5Digest digest;
  md5_finish(&state, digest.data());
  return SSConvertBytesToHexString(digest);
}

// The client's nonce is what keeps a server from choosing every input of the digest, so it must not
// be predictable.
std::optional<std::string> generateCNonce() {
  std::array<uint8_t, kClientNonceBytes> bytes{};
  if (!FillSystemRandom(bytes)) return std::nullopt;
  return SSConvertBytesToHexString(bytes);
}

// Visits the fields that have one of the names, which must all have a value.
template <typename Visit>
bool ForEachField(std::string_view fields, std::span<const std::string_view> names,
                  std::string_view header, CSSError& error, Visit visit) {
  while (!fields.empty()) {
    const std::optional<HeaderField> field = TakeField(fields, ",", Backslash::kEscapes);
    const auto is_named = [&](std::string_view name) {
      return EqualsIgnoreCase(name, field->name);
    };
    if (field && std::ranges::none_of(names, is_named)) continue;
    if (!field || field->value.value_or("").empty()) {
      error.Set(stream_error::kBadHeader, 0, header);
      return false;
    }
    if (!visit(*field)) return false;
  }
  return true;
}

}  // namespace

bool HTTPAuth::ParseAuthenticateHeader(std::string_view header, CSSError& error) {
  const std::string_view text = TrimLeft(header);
  if (!StartsWithIgnoreCase(text, "Digest")) return true;

  challenge_ = {._is_digest = true};
  const auto take = [&](const HeaderField& field) { return TakeChallengeField(field, error); };
  const std::string_view fields = text.substr(std::min(text.find(' '), text.size()));
  if (!ForEachField(fields, kChallengeFields, header, error, take)) return false;
  if (challenge_._nonce.empty()) {
    error.Set(stream_error::kBadHeader, 0, header);
    return false;
  }
  std::optional<std::string> cnonce = generateCNonce();
  if (!cnonce) {
    error.Set(stream_error::kInternal, errno);
    return false;
  }
  challenge_._cnonce = std::move(*cnonce);
  return true;
}

bool HTTPAuth::TakeChallengeField(const HeaderField& field, CSSError& error) {
  const std::string& value = *field.value;
  if (EqualsIgnoreCase(field.name, "nonce")) challenge_._nonce = value;
  if (EqualsIgnoreCase(field.name, "opaque")) challenge_._opaque = value;
  if (EqualsIgnoreCase(field.name, "realm")) challenge_._realm = value;
  if (EqualsIgnoreCase(field.name, "qop")) challenge_._qop = QOP_AUTH;
  if (!EqualsIgnoreCase(field.name, "algorithm")) return true;

  const bool session = EqualsIgnoreCase(value, "MD5-sess");
  challenge_._algorithm = session ? ALGORITHM_MD5_SESS : ALGORITHM_MD5;
  if (session || EqualsIgnoreCase(value, "MD5")) return true;
  error.Set(stream_error::kDigestAlgorithm, 0, value);
  return false;
}

bool HTTPAuth::ParseAuthenticationInfoHeader(std::string_view header, CSSError& error,
                                             std::string_view uri) {
  std::string next_nonce = challenge_._nonce;
  const auto check = [&](const HeaderField& field) {
    if (EqualsIgnoreCase(field.name, "nextnonce")) {
      next_nonce = *field.value;
    } else if (!Confirms(field, uri)) {
      error.Set(stream_error::kServerAuth);
      return false;
    }
    return true;
  };
  if (!ForEachField(header, kInfoFields, header, error, check)) return false;
  if (next_nonce != challenge_._nonce) {
    challenge_._nonce = next_nonce;
    challenge_._nonce_count = 0;
  }
  return true;
}

bool HTTPAuth::Confirms(const HeaderField& field, std::string_view uri) {
  const std::string& value = *field.value;
  if (EqualsIgnoreCase(field.name, "cnonce"))
    return StartsWithIgnoreCase(challenge_._cnonce, value);
  if (EqualsIgnoreCase(field.name, "nc")) return StartsWithIgnoreCase(NonceCount(), value);
  if (EqualsIgnoreCase(field.name, "qop")) return StartsWithIgnoreCase(value, "auth");
  return StartsWithIgnoreCase(value, calculateDigest("", uri));
}

std::string HTTPAuth::WriteAuthenticationHeader(std::string_view method, std::string_view uri) {
  if (challenge_._is_digest) return writeDigestAuthenticationHeader(method, uri);
  std::string credentials;
  const ScopedWipe wipe(credentials);
  credentials.reserve(_userid.size() + 1 + _password.size());
  return "Basic " + base64_encode(credentials.append(_userid).append(":").append(_password));
}

std::string HTTPAuth::writeDigestAuthenticationHeader(std::string_view method,
                                                      std::string_view uri) {
  ++challenge_._nonce_count;
  const bool protect = challenge_._qop == QOP_AUTH;
  std::string header = "Digest username=" + QuoteField(_userid);
  const auto add_bare = [&](const char* name, std::string_view value) {
    header.append(", ").append(name).append("=").append(value);
  };
  const auto add = [&](const char* name, std::string_view value) {
    add_bare(name, QuoteField(value));
  };
  add("realm", challenge_._realm);
  // Tokens, bare as RFC 7616 writes them.
  if (protect) add_bare("qop", "auth");
  add_bare("algorithm", challenge_._algorithm == ALGORITHM_MD5_SESS ? "MD5-Sess" : "MD5");
  add("uri", uri);
  add("nonce", challenge_._nonce);
  if (protect) add_bare("nc", NonceCount());
  if (protect) add("cnonce", challenge_._cnonce);
  add("response", calculateDigest(method, uri));
  if (!challenge_._opaque.empty()) add("opaque", challenge_._opaque);
  return header;
}

std::string HTTPAuth::calculateDigest(std::string_view method, std::string_view uri) {
  Challenge& c = challenge_;
  if (c._H_A1.empty()) {
    c._H_A1 = Hash({_userid, c._realm, _password});
    if (c._algorithm == ALGORITHM_MD5_SESS) c._H_A1 = Hash({c._H_A1, c._nonce, c._cnonce});
  }
  const std::string h_a2 = Hash({method, uri});
  if (c._qop == QOP_NONE) return Hash({c._H_A1, c._nonce, h_a2});
  return Hash({c._H_A1, c._nonce, NonceCount(), c._cnonce, "auth", h_a2});
}

std::string HTTPAuth::NonceCount() const {
  return SSConvertUint32ToZeroPaddedHexString(8, static_cast<uint32_t>(challenge_._nonce_count));
}

}  // namespace admintool
