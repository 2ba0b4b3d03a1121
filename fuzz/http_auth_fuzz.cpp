// A challenge, a line feed, and authentication information; each is also read as cookies.
#include "base/bytes.h"
#include "net/http/auth.h"
#include "net/http/cookies.h"

// Feeds hostile header text to the authentication and cookie parsers, writing a header after each
// authentication step so that the state just parsed is used. No result is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  const std::string_view text = AsText({data, size});
  const std::string_view challenge = text.substr(0, text.find('\n'));
  // The information starts with the line feed itself. Without one, the challenge is the whole text
  // and this is empty.
  const std::string_view information = text.substr(challenge.size());

  CSSError error;
  HTTPAuth auth;
  auth.SetCredentials("user", "password");
  auth.ParseAuthenticateHeader(challenge, error);
  auth.WriteAuthenticationHeader("POST", "path");
  auth.ParseAuthenticationInfoHeader(information, error, "path");
  auth.WriteAuthenticationHeader("GET", "");

  CSSCookieCollection cookies;
  cookies.ParseSetCookieHeader(challenge);
  cookies.ParseSetCookieHeader(information);
  cookies.WriteCookieHeader();
  return 0;
}
