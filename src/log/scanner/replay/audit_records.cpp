// Turns an Audit record into a line of readable text.
#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/thread/mutex.h"
#include "locale/datetime/jdate.h"
#include "locale/messages/lang_string.h"
#include "log/scanner/replay/handlers.h"
#include "messages/common.h"
#include "messages/datetime.h"
#include "messages/storage.h"

namespace admintool::replay {
namespace {

constexpr size_t kMaxMachineFormLength = 2047;
// Starts a new line that is itself an SQL comment.
constexpr std::string_view kContinuation = "\n--  ";

// How an event gets its number in the machine form.
enum class Numbering {
  kNext,
  kOpens,             // the next, which its closing event will repeat
  kCloses,            // that of the latest event still open
  kFailedConnection,  // the next, which a note right after it will repeat
  // The next, or that of a failed connection if it comes right after one.
  kNote,
};

// `extras` are the fields that follow number and kind in the machine form; `text` is the part for
// people, and is written in either case.
struct AuditEvent {
  Numbering numbering;
  std::vector<std::string> extras;
  std::string text;
};

// Events are numbered through all scans of the process.
class EventNumbers {
 public:
  // Two opening events get 1 and 2, the two closing events after them 2 and 1, and a plain event
  // then 3. A failed connection gets 4, the note right after it 4 again, and a second note 5.
  uint64_t Assign(Numbering numbering) {
    const std::lock_guard lock(mutex_);
    // Done on every call, before the early return for closing events, so that any event in between
    // parts a note from the failed connection.
    const bool follows_failure =
        std::exchange(prevRecordWasFailedConn, numbering == Numbering::kFailedConnection);
    if (numbering == Numbering::kCloses) return Pop();
    if (numbering != Numbering::kNote || !follows_failure) ++recordNum;
    if (numbering == Numbering::kOpens) stack.push_back(recordNum);
    return recordNum;
  }

 private:
  uint64_t Pop() {
    // The opening event may lie before the start of the scan. 0 is free to mark this, since
    // `recordNum` is raised before it is first given out.
    if (stack.empty()) return 0;
    const uint64_t number = stack.back();
    stack.pop_back();
    return number;
  }

  // Guards all three fields below, which scans on different threads share.
  Mutex mutex_;
  uint64_t recordNum = 0;
  bool prevRecordWasFailedConn = false;
  std::vector<uint64_t> stack;
};

template <typename... Args>
std::string Format(uint32_t id, const Args&... args) {
  std::array<char, kMessageBufferSize> text;
  // Copies just the length that the formatter returns, out of an array that ends with this
  // function.
  return {text.data(), OSLangString.FormatMiscLangStr(id, text, args...)};
}

std::string Digit(bool flag) { return flag ? "1" : "0"; }

// The text has its length in front, as a short.
std::string ReadText(RecordReader& reader) { return reader.ReadText(reader.RL_ReadShort()); }

datetime ReadTime(RecordReader& reader) {
  datetime time;
  time.year = reader.RL_ReadShort();
  // The log counts months from 1 and `datetime` from 0, so December comes as 12 and is kept as 11.
  time.month = static_cast<uint8_t>(reader.RL_ReadChar() - 1);
  time.day = reader.RL_ReadChar();
  time.hour = reader.RL_ReadChar();
  time.minute = reader.RL_ReadChar();
  time.second = reader.RL_ReadChar();
  time.microsecond = reader.RL_ReadLong();
  return time;
}

// The flag chooses the message and is also the only extra field.
AuditEvent ReadOutcome(RecordReader& reader, Numbering numbering, uint32_t yes, uint32_t no) {
  const bool flag = reader.ReadFlag();
  return {numbering, {Digit(flag)}, Format(flag ? yes : no)};
}

AuditEvent ReadSetting(RecordReader& reader, Numbering numbering, uint32_t message) {
  const std::string text = ReadText(reader);
  return {numbering, {text}, Format(message, text)};
}

// All fields are read before any is judged, since the stream must end up behind the record even if
// there is no object. The target is empty, the object, or object and column joined by a dot; an
// empty one still takes its place, so the verdict is always the third extra.
AuditEvent ReadPermissionCheck(RecordReader& reader) {
  const bool granted = reader.ReadFlag();
  const std::string permission = ReadText(reader);
  const std::string object = ReadText(reader);
  const std::string column = ReadText(reader);
  const std::string verdict = Format(granted ? msg::kAuditGranted : msg::kAuditDenied);

  const auto event = [&](const std::string& target, const std::string& text) {
    return AuditEvent{Numbering::kNext, {permission, target, Digit(granted)}, text};
  };
  if (object.empty()) return event("", Format(msg::kAuditPermission, permission, verdict));
  if (column.empty()) {
    return event(object, Format(msg::kAuditObjectPermission, permission, object, verdict));
  }
  return event(object + "." + column,
               Format(msg::kAuditColumnPermission, permission, object, column, verdict));
}

AuditEvent ReadUserCheck(RecordReader& reader) {
  const bool ok = reader.ReadFlag();
  const std::string user = ReadText(reader);
  return {Numbering::kNext,
          {user, Digit(ok)},
          Format(msg::kAuditUserCheck, user, Format(ok ? msg::kYes : msg::kNo))};
}

AuditEvent ReadConnection(RecordReader& reader) {
  const bool ok = reader.ReadFlag();
  const std::string user = ReadText(reader);
  std::string address = ReadText(reader);
  std::string link = ReadText(reader);
  if (address.empty()) address = Format(msg::kAuditNoAddress);
  if (link.empty()) link = "unknown";

  if (ok) {
    return {Numbering::kNext,
            {user, link, address, "1"},
            Format(msg::kAuditConnected, user, address, link)};
  }
  // The user name is read to get past it, but appears neither in the text nor in the extras. The
  // empty first field keeps the others where they are for a connection that succeeded.
  return {Numbering::kFailedConnection,
          {"", link, address, "0"},
          Format(msg::kAuditConnectionRefused, address, link)};
}

// The beginning opens a number and the end closes it. The digit tells whether the trigger has
// ended: 0 at its beginning, 1 at its end.
AuditEvent ReadTrigger(RecordReader& reader) {
  const bool begins = reader.ReadFlag();
  const std::string name = ReadText(reader);
  return {begins ? Numbering::kOpens : Numbering::kCloses,
          {name, Digit(!begins)},
          Format(begins ? msg::kAuditTriggerBegins : msg::kAuditTriggerEnds, name)};
}

// Public options, attempts, user changes and trigger beginnings open a number; an operation's
// outcome or a trigger's end closes the latest one. A new kind that opens a number needs a record
// that closes it, or later closing events get the wrong one. An unknown kind fails the scan,
// because nothing tells how many bytes to pass over.
AuditEvent ReadEvent(a_readlog_info& scan, uint16_t kind) {
  RecordReader& reader = scan.reader;
  switch (kind) {
    case AUDIT_STRING:
      return {Numbering::kNote, {}, ReadText(reader)};
    case AUDIT_ENABLE_AUDITING:
      return ReadOutcome(reader, Numbering::kNext, msg::kAuditOn, msg::kAuditOff);
    case AUDIT_SET_PUB_OPTION:
      return ReadSetting(reader, Numbering::kOpens, msg::kAuditPublicOption);
    case AUDIT_OP_ATTEMPT:
      return {Numbering::kOpens, {}, Format(msg::kAuditAttempt) + "\n" + ReadText(reader)};
    case AUDIT_OP_SUCCESS:
      return ReadOutcome(reader, Numbering::kCloses, msg::kAuditSucceeded, msg::kAuditFailed);
    case AUDIT_PERM_CHECK:
      return ReadPermissionCheck(reader);
    case AUDIT_USER_CHECK:
      return ReadUserCheck(reader);
    case AUDIT_CONNECTION:
      return ReadConnection(reader);
    case AUDIT_SETUSER:
      return ReadSetting(reader, Numbering::kOpens, msg::kAuditSetUser);
    case AUDIT_TRIGGER:
      return ReadTrigger(reader);
    case AUDIT_SET_AUDIT_OPTIONS:
      return ReadSetting(reader, Numbering::kNext, msg::kAuditOptions);
    default:
      scan.Error(msg::kLogIsDamaged);
      suicide(kScanCorrupt);
  }
}

// Number 7, kind 5 and the extras SELECT, T and 1 give "[7,5,SELECT,T,1] ". Only the low 32 bits
// of the number are shown. A form that is too long is cut at its end, closing bracket included.
std::string ExtraAudit(uint64_t number, uint16_t kind, const std::vector<std::string>& extras) {
  std::string form = "[" + std::to_string(static_cast<uint32_t>(number));
  form += "," + std::to_string(kind);
  for (const std::string& extra : extras) form += "," + extra;
  return (form + "] ").substr(0, kMaxMachineFormLength);
}

// The line ends up in an SQL comment, which no line break in any of its fields may end.
void appendCommentedString(std::string& line, std::string_view text) {
  char previous = '\0';
  for (const char c : text) {
    if (c != '\n' && c != '\r') {
      // A carriage return with a line feed counts as one break: the first writes the continuation
      // and the second nothing. Two line feeds in a row write two.
      line += c;
    } else if (c == '\r' || previous != '\r') {
      line += kContinuation;
    }
    previous = c;
  }
}

}  // namespace

void Audit(a_readlog_info& scan) {
  const datetime time = ReadTime(scan.reader);
  const uint16_t kind = scan.reader.RL_ReadShort();
  const AuditEvent event = ReadEvent(scan, kind);
  // Only after the whole record has been read, so that a trial checks its bytes and moves past
  // them. A trial must not use up a number or write a line.
  if (scan.recovering) return;

  static EventNumbers numbers;
  const uint64_t number = numbers.Assign(event.numbering);
  std::string line = OSJDate.Format(time, OSLangString.GetString(msg::kAuditTimePicture)) + " ";
  // The extras hold text from the log, so they need the same treatment of line breaks as the
  // event's text.
  if (scan.sinfo.extra_audit) appendCommentedString(line, ExtraAudit(number, kind, event.extras));
  appendCommentedString(line, event.text);

  // Has to come before `store()` is asked for below, as in chronological order the line may be the
  // first thing to need one.
  scan.connections.ProvideChronologicalStore();
  const bool has_connection = scan.curr_conn() != 0 || scan.sinfo.chronological_order;
  scan.back_end().LogAudit(line, has_connection && scan.connections.store() != nullptr);
}

}  // namespace admintool::replay
