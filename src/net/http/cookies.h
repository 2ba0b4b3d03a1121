#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace admintool {

struct CSSCookie {
  std::string _name;
  std::string _value;
};

// The cookies of one stack, which talks to one server: attributes play no part, and names are
// compared without regard to case.
class CSSCookieCollection {
 public:
  void AddCookie(CSSCookie cookie);
  void RemoveCookie(std::string_view name);

  // Takes in the value of a "Set-Cookie" header, where an empty value removes a cookie. False when
  // it is malformed or names none.
  bool ParseSetCookieHeader(std::string_view header);

  // The value of a "Cookie" header; empty when there are no cookies.
  std::string WriteCookieHeader() const;

 private:
  std::vector<CSSCookie>::iterator Find(std::string_view name);

  std::vector<CSSCookie> _cookies;
};

}  // namespace admintool
