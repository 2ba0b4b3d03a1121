// The vocabulary of the server-mode service: the request codes that controlling clients send and
// the answer and event codes that the service writes back. Every line on the wire begins with
// one of these two-letter codes and a four-byte handle; docs/sync-server-mode.md has the framing.
#pragma once

#include <cstdint>
#include <string_view>

namespace admintool::sync {

// A request. The names are what the request log prints.
enum SyncOp : uint32_t {
  SYNCOP_UNKNOWN = 0,
  SYNCOP_INVALID = 1,
  SYNCOP_BYE = 2,
  SYNCOP_CANCEL_SYNC = 3,
  SYNCOP_HELLO = 4,
  SYNCOP_PING = 5,
  SYNCOP_SET_VERBOSITY = 6,
  SYNCOP_SHUTDOWN = 7,
  SYNCOP_SYNC = 8,
  SYNCOP_AUTH = 9,
  SYNCOP_GETPID = 10,
  SYNCOP_NO_PROFILE_SYNC = 11,
  SYNCOP_PROPERTY = 12,
  SYNCOP_LAST = 13,
};

struct RequestCode {
  SyncOp op;
  uint32_t parmCnt;
};

// The request that two bytes name; any other pair is SYNCOP_INVALID without parameters.
RequestCode LookupRequest(std::string_view code);
const char* SyncOpName(SyncOp op);

// What the service sends. Below 1000: events of a running synchronization; above: answers.
enum DbscEventType : uint32_t {
  DBSC_EVENTTYPE_ERROR_MSG = 1,
  DBSC_EVENTTYPE_WARNING_MSG = 2,
  DBSC_EVENTTYPE_INFO_MSG = 3,
  DBSC_EVENTTYPE_PROGRESS_INDEX = 4,
  DBSC_EVENTTYPE_PROGRESS_TEXT = 6,
  DBSC_EVENTTYPE_TITLE = 7,
  DBSC_EVENTTYPE_SYNC_START = 8,
  DBSC_EVENTTYPE_SYNC_DONE = 9,
  DBSC_EVENTTYPE_TV_CONNECT = 10,
  DBSC_EVENTTYPE_UPLOAD_COMMITTED = 11,
  DBSC_EVENTTYPE_DOWNLOAD_COMMITTED = 12,
  DBSC_EVENTTYPE_UPLOAD_START = 13,
  DBSC_EVENTTYPE_UPLOAD_SENT = 14,
  DBSC_EVENTTYPE_DOWNLOAD_START = 15,
  DBSC_EVENTTYPE_UNKNOWN = 1000,
  DBSC_EVENTTYPE_INVALID = 1001,
  DBSC_EVENTTYPE_PING = 1002,
  DBSC_EVENTTYPE_HELLO = 1003,
  DBSC_EVENTTYPE_CANCEL = 1004,
  DBSC_EVENTTYPE_AUTH = 1005,
  DBSC_EVENTTYPE_SYNC_ACK = 1006,
  DBSC_EVENTTYPE_SHUTDOWN_ACK = 1007,
  DBSC_EVENTTYPE_SHUTTING_DOWN = 1008,
  DBSC_EVENTTYPE_PID = 1009,
  DBSC_EVENTTYPE_CONNID = 1010,
};

// The event type of a code the service sends, with its name when `name` is given; any other pair
// gives DBSC_EVENTTYPE_INVALID and leaves `name` alone.
DbscEventType CharToOpcode(std::string_view code, const char** name = nullptr);
// How many parameters the lines of that code carry (0 for an unknown code).
uint32_t EventParmCount(std::string_view code);

// The protocol errors of a request, reported with 17871/1345.
enum class ProtocolError : uint32_t {
  kFirstNotHello = 1,
  kBadCancelHandle = 2,
  kTrailingCharacters = 3,
  kVerbosityTooLong = 4,
  kVerbosityCharacter = 5,
  kUnknownRequest = 6,
  kNotLoggedIn = 7,
  kBadCredentialLength = 8,
  kUnknownProperty = 9,
  kBadCancelFlag = 10,
  kBadAuthFlag = 11,
  kConnectParmsNotChanged = 12,
  kParameterTooLong = 13,  // before the login, a parameter above kMaxParmBeforeLogin
};

// Before a connection has logged in, no parameter may be longer than this.
inline constexpr size_t kMaxParmBeforeLogin = 64 * 1024;

// The decimal number at the start of a text (0 without digits, saturated at UINT32_MAX), and
// whether the digits are the whole text.
struct Decimal {
  uint32_t value = 0;
  bool whole = true;
};
Decimal ReadDecimal(std::string_view text);

}  // namespace admintool::sync
