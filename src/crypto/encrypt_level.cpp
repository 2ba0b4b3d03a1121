/*
 * Turns texts such as "tls(fips=yes),simple" into a level number, and a number into a name. The
 * text forms end up in SetType, which handles the plain words itself and sends TLS to SetTlsLevel;
 * both store an accepted level through the numeric set_level, which sets the flags with it. Option
 * text is replaced through set_parms, so that the old text is wiped first.
 */
#include "crypto/encrypt_level.h"

#include "base/text/ascii.h"
#include "base/text/wipe.h"
#include "config/connection_strings/cs_list.h"
#include "config/connection_strings/keyword_tables.h"

namespace admintool {
namespace {

std::optional<std::string> Copy(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

c_encrypt_level::c_encrypt_level(uint32_t level, const char* parms) : _parms(Copy(parms)) {
  set_level(level);
}

c_encrypt_level& c_encrypt_level::operator=(const c_encrypt_level& other) {
  if (this == &other) return *this;
  _level = other._level;
  _known = other._known;
  _strong = other._strong;
  _algorithm = other._algorithm;
  set_parms(OrNull(other._parms));
  _errorStr.reset();
  return *this;
}

void c_encrypt_level::set_level(uint32_t level) {
  _level = level;
  _known = true;
  _strong = level >= kEccTls && level <= kRsaTlsFips;
}

bool c_encrypt_level::set_level(const char* type, const char* parms) {
  _algorithm = Copy(type);
  _known = _strong = false;
  const bool accepted = SetType(_algorithm.value_or(""), parms);
  if (parms != nullptr) set_parms(parms);
  return accepted;
}

bool c_encrypt_level::SetType(const std::string& type, const char* parms) {
  if (EqualsIgnoreCase(type, "tls")) return SetTlsLevel(parms);
  const bool simple = EqualsIgnoreCase(type, "simple");
  // An unknown word leaves the level at kNone and known, just as "none" does, so callers must look
  // at the return value.
  set_level(simple ? kSimple : kNone);
  if (simple || EqualsIgnoreCase(type, "none")) return true;
  _errorStr = type;
  return false;
}

bool c_encrypt_level::SetTlsLevel(const char* parms) {
  // Set before the options are parsed, so a TLS request with refused options still counts as
  // strong while _known stays false.
  _strong = true;
  a_string_parms options;
  if (ParseTLSStringParms(parms != nullptr ? parms : "", options, true) != PARSE_OK) return false;
  const std::string& tls_type = options.get(tls_key::kTlsType);
  if (!tls_type.empty() && !EqualsIgnoreCase(tls_type, "rsa")) {
    _errorStr = tls_type;
    return false;
  }
  set_level(EqualsIgnoreCase(options.get(tls_key::kFips), "YES") ? kRsaTlsFips : kRsaTls);
  return true;
}

bool c_encrypt_level::set_level(const char* enc_str) {
  if (enc_str == nullptr) return true;
  a_cs_list_element_list items;
  const bool accepted = ParseCSListString(enc_str, items) == PARSE_OK && !items.empty() &&
                        set_level(items.front().type.c_str(), OrNull(items.front().options));
  // The strings handed to set_level belong to `items`, so the list is cleared only after that
  // call.
  ClearCSList(items);
  return accepted;
}

void c_encrypt_level::set_parms(const char* parms) {
  // The copy comes first because `parms` may point into _parms itself.
  std::optional<std::string> replacement = Copy(parms);
  if (_parms) Wipe(*_parms);  // an identity's password may be among them
  _parms = std::move(replacement);
}

const char* c_encrypt_level::get_level_name() const {
  // The null holds the place of kEccTls, so that 3 still finds "rsa_tls".
  static constexpr const char* kNames[] = {"none", "simple", nullptr, "rsa_tls", "rsa_tls_fips"};
  if (!_known) return "Unknown";
  return _level < std::size(kNames) ? kNames[_level] : nullptr;
}

}  // namespace admintool
