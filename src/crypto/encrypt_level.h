#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/containers/list.h"

namespace admintool {

// How a client connection is to be protected, with the type and option texts that said so.
class c_encrypt_level : public c_utils_link {
 public:
  static constexpr uint32_t kNone = 0, kSimple = 1, kEccTls = 2, kRsaTls = 3, kRsaTlsFips = 4;

  // Any text may be null.
  c_encrypt_level(uint32_t level, const char* parms);
  c_encrypt_level(const char* type, const char* parms) { set_level(type, parms); }

  // A copy takes neither the error text nor the place in a list.
  c_encrypt_level(const c_encrypt_level& other) : c_utils_link() { *this = other; }
  c_encrypt_level& operator=(const c_encrypt_level& other);
  ~c_encrypt_level() override { set_parms(nullptr); }

  void set_level(uint32_t level);
  // `type` is "none", "simple" or "tls". False for another, or for a TLS type other than RSA, with
  // the offending word in getErrorStr().
  bool set_level(const char* type, const char* parms);
  // Takes the first item of a list such as "tls(fips=yes),simple". Null changes nothing.
  bool set_level(const char* enc_str);
  void set_parms(const char* parms);

  uint32_t get_level() const { return _level; }
  // Null for a number without a name, which kEccTls is.
  const char* get_level_name() const;
  bool is_level_known() const { return _known; }
  bool is_strong() const { return _strong; }
  const std::optional<std::string>& get_algorithm() const { return _algorithm; }
  const std::optional<std::string>& get_parms() const { return _parms; }
  const std::optional<std::string>& getErrorStr() const { return _errorStr; }

 private:
  bool SetType(const std::string& type, const char* parms);
  bool SetTlsLevel(const char* parms);

  uint32_t _level = kNone;
  bool _known = false;
  bool _strong = false;
  std::optional<std::string> _algorithm;
  std::optional<std::string> _parms;
  std::optional<std::string> _errorStr;
};

}  // namespace admintool
