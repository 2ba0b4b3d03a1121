#include "net/http/cookies.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "net/http/fields.h"

namespace admintool {
namespace {

// "expires=Wed, 09 Jun 2021 ...": the comma behind the weekday starts no cookie.
bool EndsAtWeekday(const HeaderField& field) {
  return EqualsIgnoreCase(field.name, "expires") && field.value && field.value->size() == 3;
}

}  // namespace

std::vector<CSSCookie>::iterator CSSCookieCollection::Find(std::string_view name) {
  return std::ranges::find_if(
      _cookies, [&](const CSSCookie& cookie) { return EqualsIgnoreCase(cookie._name, name); });
}

void CSSCookieCollection::AddCookie(CSSCookie cookie) {
  if (const auto same = Find(cookie._name); same != _cookies.end()) {
    *same = std::move(cookie);
  } else {
    _cookies.push_back(std::move(cookie));
  }
}

void CSSCookieCollection::RemoveCookie(std::string_view name) {
  if (const auto same = Find(name); same != _cookies.end()) _cookies.erase(same);
}

bool CSSCookieCollection::ParseSetCookieHeader(std::string_view header) {
  bool found = false;
  for (bool starts_cookie = true; !header.empty();) {
    std::optional<HeaderField> field = TakeField(header, ";,", Backslash::kLiteral);
    if (!field) return false;
    if (starts_cookie) {
      if (field->name.empty() || !field->value) return false;
      found = true;
      if (field->value->empty()) {
        RemoveCookie(field->name);
      } else {
        AddCookie({std::string(field->name), *field->value});
      }
    }
    starts_cookie = field->separator == ',' && (starts_cookie || !EndsAtWeekday(*field));
  }
  return found;
}

std::string CSSCookieCollection::WriteCookieHeader() const {
  std::string header;
  for (const auto& [name, value] : _cookies) {
    const char* quote = value.find_first_of(" ',;=") != value.npos ? "\"" : "";
    header += (header.empty() ? "" : "; ") + name + '=' + quote + value + quote;
  }
  return header;
}

}  // namespace admintool
