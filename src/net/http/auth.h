#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/error.h"

namespace admintool {

struct HeaderField;

// One set of credentials and the challenge that they answer: Basic, until a Digest challenge (RFC
// 2617, with MD5 or MD5-sess) arrives. A `uri` is the request's target as the digest names it
// (see HttpSession::DigestUri), which the digest and the server's proof of it both cover.
class HTTPAuth {
 public:
  // The texts are not copied.
  void SetCredentials(std::string_view userid, std::string_view password) {
    _userid = userid;
    _password = password;
  }

  // Back to Basic; the credentials stay.
  void Clear() { challenge_ = {}; }

  // The value of a "WWW-Authenticate" or "Proxy-Authenticate" header. A scheme other than Digest
  // changes nothing.
  bool ParseAuthenticateHeader(std::string_view header, CSSError& error);

  // Checks the value of an "Authentication-Info" header, and takes over its next nonce.
  bool ParseAuthenticationInfoHeader(std::string_view header, CSSError& error,
                                     std::string_view uri);

  // The value of the authorization header for one more request.
  std::string WriteAuthenticationHeader(std::string_view method, std::string_view uri);

 private:
  enum algorithm_t { ALGORITHM_MD5, ALGORITHM_MD5_SESS };
  enum qop_t { QOP_NONE, QOP_AUTH };

  struct Challenge {
    bool _is_digest = false;
    algorithm_t _algorithm = ALGORITHM_MD5;
    qop_t _qop = QOP_NONE;
    std::string _H_A1;  // empty until it has been calculated
    std::string _nonce;
    uint64_t _nonce_count = 0;
    std::string _opaque;
    std::string _realm;
    std::string _cnonce;
  };

  bool TakeChallengeField(const HeaderField& field, CSSError& error);
  bool Confirms(const HeaderField& field, std::string_view uri);
  std::string writeDigestAuthenticationHeader(std::string_view method, std::string_view uri);
  std::string calculateDigest(std::string_view method, std::string_view uri);
  std::string NonceCount() const;

  std::string_view _userid;
  std::string_view _password;
  Challenge challenge_;
};

// The path of a request for a URL suffix.
inline std::string RequestPath(std::string_view url) {
  return (url.starts_with('/') ? "" : "/") + std::string(url);
}

}  // namespace admintool
