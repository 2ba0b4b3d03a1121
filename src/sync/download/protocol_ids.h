// The numbers of the synchronization protocol: command and response ids, handles and the chunk
// header. The byte layout is in docs/sync-protocol.md.
#pragma once

#include <cstdint>

namespace admintool::sync {

enum TVProtocolCmdId : uint32_t {
  TVCMD_NULL = 0,
  TVCMD_HELLO = 1,
  TVCMD_SUBS = 2,
  TVCMD_SUBS_PROGRESS = 3,
  TVCMD_RECONNECT_ID = 4,
  TVCMD_CHANGE_PASS = 7,
  TVCMD_SET_DATA_BLOCK_MD5 = 8,
  TVCMD_SET_SYNC_PARMS = 9,
  TVCMD_UPLOAD_ERROR_LOG = 10,
  TVCMD_RESTART_CONNECTION = 11,
  TVCMD_FLUSH = 12,
  TVCMD_EXPLICIT_SUBS_LDT = 13,
  TVCMD_CHECK_SUB_OFFSETS = 14,
  TVCMD_TABLES = 15,
  TVCMD_START_TRANSACTION = 16,
  TVCMD_END_TRANSACTION = 17,
  TVCMD_ROWPACK_FORMAT = 18,
  TVCMD_ROWPACK_TABLE_DATA = 19,
  TVCMD_DO_APPLY_UPLOAD = 20,
  TVCMD_DO_GENERATE_DOWNLOAD = 21,
  TVCMD_ACK_DOWNLOAD = 22,
  TVCMD_NACK_DOWNLOAD = 23,
  TVCMD_GOODBYE = 24,
  TVCMD_SET_TIMEOUT = 25,
  TVCMD_START_COMPRESS = 26,
  TVCMD_START_ACTIONS = 27,
  TVCMD_END_ACTIONS = 28,
  TVCMD_ECHO = 29,
  TVCMD_SIS_IN_ORDER = 31,
  TVCMD_DO_GET_DOWNLOAD_FILE_INFO = 33,
  TVCMD_USER_INFO = 34,
  TVCMD_XFER = 35,
  TVCMD_MONITOR_POLL = 36,
  TVCMD_XFER_AUTH = 37,
  TVCMD_SET_AUTH_PARMS = 38,
  TVCMD_VRNK_IN_ORDER = 39,
  TVCMD_E2EE = 40,
  TVCMD_READ_BLACKBOARD_VAL = 41,
  TVCMD_READ_BLACKBOARD_STR = 42,
  TVCMD_READ_MONITOR_EVENTS = 43,
  TVCMD_PASSTHROUGH_SCRIPT_STATUS = 44,
  TVCMD_SERVER_SERVER_AUTH = 45,
  TVCMD_USER_DEFINED = 46,
  TVCMD_POLL_NO_AUTH = 47,
  TVCMD_SCHEMA_DIGEST = 48,
  TVCMD_CACHED_TABLE_DATA = 49,
  TVCMD_XFER_UPLOAD_AUTH = 50,
  TVCMD_XFER_UPLOAD = 51,
  TVCMD_XFER_CHECK_UPLOAD_STATE = 52,
  TVCMD_XFER_UPLOAD_COMPLETE = 53,
  TVCMD_LWP_GET_NOTE = 54,
  TVCMD_XFER_AUTH2 = 55,
  TVCMD_HELLO2 = 56,
  TVCMD_SEQUENCE_ID = 57,
  TVCMD_CHECK_LAST_SYNC = 58,
  TVCMD_HELLO3 = 59,
  TVCMD_ABORT_INCOMPATIBLE_PROTOCOL = 60,
  LastTVProtocolCmdId = 61,
  TVCMD_NOOP = 30001,
  TVCMD_ABORT = 30002,
  TVCMD_SIS_ANY_ORDER = 30003,
};

enum TVResponseId : uint32_t {
  TVRESP_NULL = 0,
  TVRESP_ERROR = 1,
  TVRESP_OK = 2,
  TVRESP_RECONNECT_ID = 3,
  TVRESP_SERV_INFO = 4,
  TVRESP_AUTH = 5,
  TVRESP_RESTART = 6,
  TVRESP_BAD_STATE = 7,
  TVRESP_SUB_MISMATCH = 8,
  TVRESP_UPLOAD = 9,
  TVRESP_ROWPACK_DOWNLOAD = 10,
  TVRESP_TIMEOUT = 11,
  TVRESP_ECHO = 12,
  TVRESP_DOWNLOAD_FILE_INFO = 14,
  TVRESP_XFER = 15,
  TVRESP_MONITOR_INFO = 16,
  TVRESP_XFER_AUTH = 17,
  TVRESP_SIS = 18,
  TVRESP_WARNING = 19,
  TVRESP_E2EE = 20,
  TVRESP_BLACKBOARD_VAL = 21,
  TVRESP_BLACKBOARD_STR = 22,
  TVRESP_MONITOR_EVENTS = 23,
  TVRESP_PASSTHROUGH_SCRIPTS = 24,
  TVRESP_USER_DEFINED = 25,
  TVRESP_NO_SCHEMA = 26,
  TVRESP_XFER_UPLOAD_AUTH = 27,
  TVRESP_XFER_UPLOAD_ACK = 28,
  TVRESP_XFER_UPLOAD_STATE = 29,
  TVRESP_SIRT_LWP_NOTE = 30,
  TVRESP_LWP_NOTE_NOT_FOUND = 31,
  TVRESP_AUTH2 = 32,
  TVRESP_CHECK_LAST_SYNC = 33,
  TVRESP_INVALID_SEQ_ID = 34,
  TVRESP_UNSUPPORTED_VERSION = 35,
  TVRESP_SERV_INFO2 = 36,
  LastTVResponseId = 37,
};

// "UNKNOWN" for a value that names nothing.
const char* GetProtocolCmdName(TVProtocolCmdId id);
const char* GetProtocolResponseName(TVResponseId id);

// Ordinary commands are numbered 1 to kLastCmdHandle; NOOP commands take the handles above it, so a
// response under such a handle answers a NOOP.
inline constexpr uint16_t kLastCmdHandle = 65519;
inline constexpr uint16_t kFirstNoopHandle = 65520;
constexpr bool IsNoopHandle(uint16_t handle) { return handle > kLastCmdHandle; }

// The chunk header: a 2-byte length, which counts everything after itself, a 2-byte handle, a flags
// byte, and then the 2-byte id in a first chunk or the 4-byte chunk index in a later one.
inline constexpr uint8_t kChunkFirst = 1;
inline constexpr uint8_t kChunkLast = 2;
inline constexpr uint16_t kFirstChunkCounted = 5;  // header bytes that the length counts
inline constexpr uint16_t kLaterChunkCounted = 7;
inline constexpr uint16_t kMaxChunkLength = 65535;
// A resume point whose chunk has arrived whole.
inline constexpr uint16_t kWholeChunkReceived = 65535;

}  // namespace admintool::sync
