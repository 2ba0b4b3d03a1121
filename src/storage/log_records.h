// The numbers of the transaction log's record format, for its readers and its writer.
// docs/log-records.md describes the format.
#pragma once

#include <cstdint>

namespace admintool {

using a_connection_id = uint16_t;  // 0 is no connection
using a_table_id = uint32_t;
using a_user_id = uint32_t;
using a_pub_id = uint32_t;
using a_proc_id = uint32_t;
using a_class_id = uint32_t;

// The table, user or publication number that stands for none and that ends a list.
inline constexpr uint32_t kNoSysNum = 0xFFFFFFFF;

enum class RedoOp : uint8_t {
  kDefineTable = 0,
  kInsert = 1,
  kUpdate = 2,
  kDelete = 3,
  kText = 4,
  kUndo = 5,
  kCommit = 6,
  kRollback = 7,
  kConnect = 8,
  kRelease = 9,
  kStartup = 10,
  kShutdown = 11,
  kCheckpoint = 12,
  kTextNoCommit = 13,
  kUpdateAllCols = 14,
  kTriggerBegin = 15,
  kTriggerEnd = 16,
  kAdjustUndo = 17,
  kFilterUser = 18,
  kCallBegin = 19,
  kCallEnd = 20,
  kBeginTransaction = 21,
  kMarker = 22,
  kReplicateTable = 23,
  kDefineProc = 24,
  kSubscription = 25,
  kPassSub = 26,
  kConflict = 27,
  kUnfilteredUpdate = 28,
  kResolveBegin = 29,
  kResolveEnd = 30,
  kRemote = 31,
  kMove = 32,
  kCommitWithVq = 33,
  kExtDdlBegin = 34,
  kExtDdlEnd = 35,
  kExtTextDdl = 36,
  kDefineClass = 37,
  kInstallClass = 38,
  kNop = 39,
  kReplay = 40,
  kAudit = 41,
  kSynchronization = 42,
  kMtsPrepare = 43,
  kMtsForget = 44,
  kGenericOp = 45,
  kMtsBeginTransaction = 46,
  kUser = 47,
  kStartupAfterRename = 48,
  kContinueTransaction = 49,
  kStartCheckpoint = 50,
  kFinishCheckpoint = 51,
  kBeginLoadTable = 52,
  kEndLoadTable = 53,
  kBeginRefreshMatview = 54,
  kEndRefreshMatview = 55,
  kSyncScriptVersions = 56,
  kSetSequenceValue = 57,
  kUpdateWideTable = 58,
  kUnfilteredUpdateWideTable = 59,
};
inline constexpr unsigned kRedoOpCount = 60;

// The type of a column or parameter.
enum a_domain : uint16_t {
  DOMAIN_ANY = 0,
  DOMAIN_S_SHORT = 1,
  DOMAIN_S_LONG = 2,
  DOMAIN_NUMERIC = 3,
  DOMAIN_REAL = 4,
  DOMAIN_DOUBLE = 5,
  DOMAIN_DATE = 6,
  DOMAIN_STRING = 7,
  DOMAIN_FIXCHAR = 8,
  DOMAIN_VARCHAR = 9,
  DOMAIN_LONGVARCHAR = 10,
  DOMAIN_BINARY = 11,
  DOMAIN_LONGBINARY = 12,
  DOMAIN_TIMESTAMP = 13,
  DOMAIN_TIME = 14,
  DOMAIN_BASE100 = 15,
  DOMAIN_ST_GEOMETRY = 16,
  DOMAIN_TIMESTAMP_STRUCT = 17,
  DOMAIN_VARIABLE = 18,
  DOMAIN_TINY = 19,
  DOMAIN_S_BIG = 20,
  DOMAIN_LONG = 21,
  DOMAIN_SHORT = 22,
  DOMAIN_BIG = 23,
  DOMAIN_BIT = 24,
  DOMAIN_JAVA = 25,
  DOMAIN_TIMESTAMP_ZONE = 26,
  DOMAIN_DECIMAL = 27,
  DOMAIN_VARBINARY = 28,
  DOMAIN_UUID = 29,
  DOMAIN_VARBITSTRING = 30,
  DOMAIN_LONGBITSTRING = 31,
  DOMAIN_XML = 32,
  DOMAIN_NSTRING = 33,
  DOMAIN_NFIXCHAR = 34,
  DOMAIN_NVARCHAR = 35,
  DOMAIN_LONGNVARCHAR = 36,
  DOMAIN_ROWTYPE = 37,
  DOMAIN_VARRAY = 38,
  DOMAIN_TABLE = 39,
  DOMAIN_RECORD_ID = 40,
  DOMAIN_BOOKMARK = 41,
  DOMAIN_INTERNAL = 42,
  LAST_DOMAIN = 43,
};

// What an operation does to a row as one article of its table sees it.
enum PartitionCode : uint8_t {
  kPartitionNone = 0,     // the row is not in the article
  kPartitionInside = 1,   // it is, and stays
  kPartitionEnters = 2,   // the operation brings it in
  kPartitionLeaves = 3,   // the operation takes it out
  kPartitionChanges = 4,  // it moves from one subscribe-by value to another
};

// The kinds of Remote record. The record holds the number less one.
enum a_co_type : uint8_t {
  CO_UNKNOWN = 0,
  CO_SENT = 1,
  CO_RECEIVED = 2,
  CO_RESEND = 3,
  CO_RERECEIVE = 4,
  CO_RESET = 5,
  CO_SEND = 6,
  CO_USER = 7,
};

enum a_generic_op : uint8_t {
  GOP_CONN_REGISTRATION_STAMP = 0,
  GOP_QD_SYNC = 1,
  GOP_LAST = 2,
};

enum an_audit_type : uint16_t {
  AUDIT_STRING = 0,
  AUDIT_ENABLE_AUDITING = 1,
  AUDIT_SET_PUB_OPTION = 2,
  AUDIT_OP_ATTEMPT = 3,
  AUDIT_OP_SUCCESS = 4,
  AUDIT_PERM_CHECK = 5,
  AUDIT_USER_CHECK = 6,
  AUDIT_CONNECTION = 7,
  AUDIT_SETUSER = 8,
  AUDIT_TRIGGER = 9,
  AUDIT_SET_AUDIT_OPTIONS = 10,
};

namespace log_format {

// The header byte of a record.
inline constexpr uint8_t kOperationMask = 0x3F;
inline constexpr uint8_t kSameTable = 0x40;
inline constexpr uint8_t kSameConnection = 0x80;

// The size byte of an identifier, whose length 0 stands for the longest.
inline constexpr uint8_t kIdentifierLengthMask = 0x7F;
inline constexpr uint8_t kIdentifierNeedsQuotes = 0x80;
inline constexpr unsigned kMaxIdentifierLength = 128;

// The length byte that announces a 32-bit length.
inline constexpr uint8_t kLongLengthMark = 255;

// A column declared longer than kMaxShortColumnLength takes values of up to kUnlimitedLength.
inline constexpr uint32_t kMaxShortColumnLength = 32768;
inline constexpr uint32_t kUnlimitedLength = 0x7FFFFFFF;

inline constexpr uint32_t kUuidLength = 16;

// An entry of a changed-column list: 16 bits wide, or 32 in the wide-table operations.
template <typename Entry>
struct ChangedColumn {
  static constexpr Entry kIsLast = Entry{1} << (8 * sizeof(Entry) - 1);
  static constexpr Entry kIsNull = kIsLast >> 1;
  static constexpr Entry kNotEqual = kIsLast >> 2;
  static constexpr Entry kIndexMask = kNotEqual - 1;
};

// The state byte of a Remote record: two markers that say whether a position follows, and the kind.
inline constexpr unsigned kRemoteConfirmShift = 0;
inline constexpr unsigned kRemoteOffsetShift = 2;
inline constexpr unsigned kRemoteKindShift = 4;
inline constexpr uint8_t kRemoteMarkerMask = 3;
inline constexpr uint8_t kRemotePositionFollows = 1;

// An Undo count above this is negative, and adds operations to be undone later.
inline constexpr uint32_t kMaxUndoCount = 0xF0000000;

// The text of a Text record that only changes the connection's user.
inline constexpr char kUserChangeText[] = "--";

}  // namespace log_format
}  // namespace admintool
