/*
 * Maps the two-letter codes of both directions to enum values, names and parameter counts by a
 * linear search of constant tables. LookupRequest searches the request table, while CharToOpcode
 * and EventParmCount share FindEvent over the event table. The tables never change, so these
 * functions need no lock. ReadDecimal stands apart and reads the numbers that arrive as request
 * parameters.
 */
#include "sync/server_mode/server_codes.h"

#include <algorithm>
#include <array>

namespace admintool::sync {
namespace {

struct RequestEntry {
  std::string_view code;
  SyncOp op;
  uint32_t parmCnt;
};

// The handlers in server_comm.cpp index a request's parameters without checking how many there
// are, so a count lowered here would let them read past the end.
constexpr std::array kRequests{
    RequestEntry{"HE", SYNCOP_HELLO, 1},
    RequestEntry{"AC", SYNCOP_AUTH, 2},
    RequestEntry{"BY", SYNCOP_BYE, 0},
    RequestEntry{"RP", SYNCOP_GETPID, 0},
    RequestEntry{"PI", SYNCOP_PING, 0},
    RequestEntry{"SV", SYNCOP_SET_VERBOSITY, 1},
    RequestEntry{"SP", SYNCOP_PROPERTY, 2},
    RequestEntry{"SY", SYNCOP_SYNC, 2},
    RequestEntry{"SU", SYNCOP_NO_PROFILE_SYNC, 1},
    RequestEntry{"CS", SYNCOP_CANCEL_SYNC, 2},
    RequestEntry{"SD", SYNCOP_SHUTDOWN, 1},
};

// Indexed by the value of SyncOp, so the order must follow the enum. A forgotten last entry would
// still compile and leave a null pointer in its place.
constexpr std::array<const char*, SYNCOP_LAST + 1> kOpNames{
    "SYNCOP_UNKNOWN",  "SYNCOP_INVALID", "SYNCOP_BYE",           "SYNCOP_CANCEL_SYNC",
    "SYNCOP_HELLO",    "SYNCOP_PING",    "SYNCOP_SET_VERBOSITY", "SYNCOP_SHUTDOWN",
    "SYNCOP_SYNC",     "SYNCOP_AUTH",    "SYNCOP_GETPID",        "SYNCOP_NO_PROFILE_SYNC",
    "SYNCOP_PROPERTY", "SYNCOP_LAST",
};

struct EventEntry {
  std::string_view code;
  DbscEventType type;
  const char* name;
  uint32_t parmCnt;
};

// PI, SD and CS are request codes too, with other meanings: PI carries one parameter here and none
// in kRequests. The direction of a line decides which table applies.
constexpr std::array kEvents{
    EventEntry{"ER", DBSC_EVENTTYPE_ERROR_MSG, "DBSC_EVENTTYPE_ERROR_MSG", 2},
    EventEntry{"WA", DBSC_EVENTTYPE_WARNING_MSG, "DBSC_EVENTTYPE_WARNING_MSG", 2},
    EventEntry{"MG", DBSC_EVENTTYPE_INFO_MSG, "DBSC_EVENTTYPE_INFO_MSG", 2},
    EventEntry{"PI", DBSC_EVENTTYPE_PROGRESS_INDEX, "DBSC_EVENTTYPE_PROGRESS_INDEX", 1},
    EventEntry{"PT", DBSC_EVENTTYPE_PROGRESS_TEXT, "DBSC_EVENTTYPE_PROGRESS_TEXT", 1},
    EventEntry{"TI", DBSC_EVENTTYPE_TITLE, "DBSC_EVENTTYPE_TITLE", 1},
    EventEntry{"SS", DBSC_EVENTTYPE_SYNC_START, "DBSC_EVENTTYPE_SYNC_START", 0},
    EventEntry{"SD", DBSC_EVENTTYPE_SYNC_DONE, "DBSC_EVENTTYPE_SYNC_DONE", 1},
    EventEntry{"MC", DBSC_EVENTTYPE_TV_CONNECT, "DBSC_EVENTTYPE_TV_CONNECT", 2},
    EventEntry{"UC", DBSC_EVENTTYPE_UPLOAD_COMMITTED, "DBSC_EVENTTYPE_UPLOAD_COMMITTED", 0},
    EventEntry{"DC", DBSC_EVENTTYPE_DOWNLOAD_COMMITTED, "DBSC_EVENTTYPE_DOWNLOAD_COMMITTED", 2},
    EventEntry{"UT", DBSC_EVENTTYPE_UPLOAD_START, "DBSC_EVENTTYPE_UPLOAD_START", 0},
    EventEntry{"US", DBSC_EVENTTYPE_UPLOAD_SENT, "DBSC_EVENTTYPE_UPLOAD_SENT", 3},
    EventEntry{"DS", DBSC_EVENTTYPE_DOWNLOAD_START, "DBSC_EVENTTYPE_DOWNLOAD_START", 0},
    EventEntry{"PR", DBSC_EVENTTYPE_PING, "DBSC_EVENTTYPE_PING", 0},
    EventEntry{"HR", DBSC_EVENTTYPE_HELLO, "DBSC_EVENTTYPE_HELLO", 1},
    EventEntry{"CS", DBSC_EVENTTYPE_CANCEL, "DBSC_EVENTTYPE_CANCEL", 1},
    EventEntry{"AR", DBSC_EVENTTYPE_AUTH, "DBSC_EVENTTYPE_AUTH", 1},
    EventEntry{"SA", DBSC_EVENTTYPE_SYNC_ACK, "DBSC_EVENTTYPE_SYNC_ACK", 1},
    EventEntry{"ZA", DBSC_EVENTTYPE_SHUTDOWN_ACK, "DBSC_EVENTTYPE_SHUTDOWN_ACK", 1},
    EventEntry{"ZZ", DBSC_EVENTTYPE_SHUTTING_DOWN, "DBSC_EVENTTYPE_SHUTTING_DOWN", 0},
    EventEntry{"ID", DBSC_EVENTTYPE_PID, "DBSC_EVENTTYPE_PID", 1},
};

const EventEntry* FindEvent(std::string_view code) {
  for (const EventEntry& entry : kEvents)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

RequestCode LookupRequest(std::string_view code) {
  for (const RequestEntry& entry : kRequests)
    if (entry.code == code) return {entry.op, entry.parmCnt};
  return {SYNCOP_INVALID, 0};
}

const char* SyncOpName(SyncOp op) { return op <= SYNCOP_LAST ? kOpNames[op] : "SYNCOP_UNKNOWN"; }

DbscEventType CharToOpcode(std::string_view code, const char** name) {
  const EventEntry* entry = FindEvent(code);
  if (entry == nullptr) return DBSC_EVENTTYPE_INVALID;
  if (name != nullptr) *name = entry->name;
  return entry->type;
}

uint32_t EventParmCount(std::string_view code) {
  const EventEntry* entry = FindEvent(code);
  // An unknown code and a known one such as SS both give 0; CharToOpcode tells them apart.
  return entry == nullptr ? 0 : entry->parmCnt;
}

Decimal ReadDecimal(std::string_view text) {
  Decimal number;
  size_t at = 0;
  uint64_t value = 0;
  // Clamping at every digit keeps the product far below the 64-bit limit however long the text is:
  // 4294967296 becomes 4294967295, and further digits leave it there.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[at] - '0'), UINT32_MAX);
  number.value = static_cast<uint32_t>(value);
  // "12x" gives 12 and false, "-1" gives 0 and false, and an empty text gives 0 and true.
  number.whole = at == text.size();
  return number;
}

}  // namespace admintool::sync
