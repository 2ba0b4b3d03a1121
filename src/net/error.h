#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace admintool {

using ss_error_code = uint16_t;

// TLS providers use 10 to 21, 24 to 26 and 33 to 44; docs/crypto.md lists ours.
namespace stream_error {
inline constexpr ss_error_code kBadNumber = 2;
inline constexpr ss_error_code kBadRange = 3;
inline constexpr ss_error_code kBadBoolean = 4;
inline constexpr ss_error_code kNoMemory = 6;
inline constexpr ss_error_code kRead = 8;
inline constexpr ss_error_code kWrite = 9;
inline constexpr ss_error_code kHttpVersion = 54;
inline constexpr ss_error_code kUnknownHost = 57;
inline constexpr ss_error_code kCreateSocket = 58;
inline constexpr ss_error_code kBind = 60;
inline constexpr ss_error_code kConnect = 63;
inline constexpr ss_error_code kWait = 69;
inline constexpr ss_error_code kSocketStartup = 70;
inline constexpr ss_error_code kPortRange = 74;
inline constexpr ss_error_code kHttpStatus = 86;
inline constexpr ss_error_code kBadCookie = 88;
inline constexpr ss_error_code kReadTimeout = 201;
inline constexpr ss_error_code kWriteTimeout = 202;
inline constexpr ss_error_code kAuthRequired = 209;
inline constexpr ss_error_code kProxyAuthRequired = 210;
inline constexpr ss_error_code kAuthFailed = 211;
inline constexpr ss_error_code kProxyAuthFailed = 212;
inline constexpr ss_error_code kPasswordWithoutUser = 213;
inline constexpr ss_error_code kUserWithoutPassword = 214;
inline constexpr ss_error_code kDigestAlgorithm = 215;
inline constexpr ss_error_code kBadHeader = 216;
inline constexpr ss_error_code kServerAuth = 217;
inline constexpr ss_error_code kCancelled = 218;
inline constexpr ss_error_code kControlCharacter = 219;
inline constexpr ss_error_code kInternal = 220;
inline constexpr ss_error_code kLoadLibrary = 224;
inline constexpr ss_error_code kMissingEntry = 225;
inline constexpr ss_error_code kUnknownType = 226;
inline constexpr ss_error_code kNotRegistered = 227;
inline constexpr ss_error_code kCompressionRefused = 228;
inline constexpr ss_error_code kOpenTrace = 230;
inline constexpr ss_error_code kCompressionAnswer = 231;
inline constexpr ss_error_code kUnknownCompression = 232;
inline constexpr ss_error_code kWindowSize = 233;
inline constexpr ss_error_code kConnectTimeout = 241;
inline constexpr ss_error_code kProviderVersion = 248;
inline constexpr ss_error_code kProviderImplementation = 250;
inline constexpr ss_error_code kE2eeKeyFile = 256;
inline constexpr ss_error_code kE2eeWrongKey = 257;
inline constexpr ss_error_code kE2eeDamaged = 258;
inline constexpr ss_error_code kE2eeFailed = 259;
}  // namespace stream_error

// The parameter of stream_error::kInternal.
enum class InternalError {
  kReentered = 1003,
  kDeflateStart = 2000,
  kInflateStart = 2001,
  kDeflate = 2002,
  kInflate = 2003,
  kResponseNumber = 5000,
};

// The one error of a stream stack. The first that is set stays until Clear, and until then every
// layer refuses work. Without memory for the parameters, the code is still recorded.
class CSSError {
 public:
  static constexpr size_t kMaxParms = 4;

  void Set(ss_error_code code, int32_t sys_err = 0) { Record(code, sys_err, {}); }
  void Set(ss_error_code code, int32_t sys_err, std::string_view parm) {
    Record(code, sys_err, {&parm, 1});
  }
  void Set(ss_error_code code, int32_t sys_err, int64_t parm);
  void Set(ss_error_code code, int32_t sys_err, int parm1, int parm2, int parm3, int parm4);
  void Set(InternalError which) { Set(stream_error::kInternal, 0, static_cast<int64_t>(which)); }
  void Clear() { *this = {}; }

  bool IsSet() const { return _code != 0; }
  ss_error_code GetCode() const { return _code; }
  int32_t GetSystemCode() const { return _system_code; }
  // The parameters, joined by commas.
  std::string GetParms() const;

  // The message. The static forms serve an error that was kept as its three parts.
  std::string CreateErrorString() const;
  static std::string CreateErrorString(ss_error_code code, int32_t sys_err,
                                       std::string_view parm_list);
  static std::string CreateErrorStringFromArray(ss_error_code code, int32_t sys_err,
                                                std::span<const std::string> parms);

 private:
  void Record(ss_error_code code, int32_t sys_err, std::span<const std::string_view> parms);

  ss_error_code _code = 0;
  int32_t _system_code = 0;
  std::vector<std::string> _parms;
};

}  // namespace admintool
