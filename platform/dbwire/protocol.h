// What the client library and the server say to each other; see docs/client-protocol.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace dbwire {

using admintool::ByteReader;
using admintool::ByteWriter;
using Bytes = std::vector<uint8_t>;

// A client says which it speaks in its hello. A client of the second version may offer memory to
// share its frames through, and one of the third may read log pages ahead (kBackupAhead), which a
// server of a version before would not understand; a server takes the hello of every version, as
// a client of an older one never sends what came later.
inline constexpr uint32_t kProtocolVersion = 0x5651'0003;
inline constexpr uint32_t kOldestProtocolVersion = 0x5651'0001;

// A server that the client library starts finds this variable set, and its first client on this
// descriptor.
inline constexpr char kStartedByClient[] = "VQ_STARTED_BY_CLIENT";
inline constexpr int kFirstClientDescriptor = 3;

// For tests: a client that finds this variable set offers no shared memory, and a server refuses
// it, so that every frame goes on the socket.
inline constexpr char kFramesOnSocket[] = "VQ_FRAMES_ON_SOCKET";

inline constexpr std::string_view kUtilityDatabase = "utility_db";

// What a socket is opened for.
enum class Purpose : uint8_t { kConnect, kStartDatabase, kStopDatabase, kStopServer };

// The first frame on a socket. Its texts are in the character set `charset`, but file names are
// the operating system's own bytes.
struct Hello {
  Purpose purpose = Purpose::kConnect;
  std::string server_name, database_name, database_file, database_switches, database_key;
  std::string user, password, new_password;
  std::string connection_name, application, charset, os_charset, working_directory;
  uint8_t client_id = 0;
  uint32_t thread = 0;
  bool auto_start = true, auto_stop = true, unconditional = false;
};

void WriteHello(ByteWriter& out, const Hello& hello);
// Fails the reader if it is not a hello of this version.
Hello ReadHello(ByteReader& in);

enum class Request : uint8_t {
  kCancel,
  kDisconnect,
  kCommit,
  kCheckCommit,
  kRollback,
  kSetOption,
  kGetOption,
  kSetCharset,
  kConvert,
  kExecuteText,
  kPrepare,
  kDescribe,
  kExecute,
  kDrop,
  kDeclare,
  kOpen,
  kFetch,
  kFetchIntoVariable,
  kGetData,
  kPut,
  kUpdate,
  kDelete,
  kExplain,
  kResume,
  kClose,
  kBackup,
  kDeleteFile,
  kOutputIntoVariable,
  // Offers memory to take turns through, along with its descriptor; see SharedArea.
  kShareArea,
  // A kBackup that the client sends of itself, to have pages ready before it is asked for them.
  // It leaves a transaction that was undone unasked for the next request of the program to report.
  kBackupAhead,
};

// Each request is answered by any number of messages, then one result.
enum class Answer : uint8_t { kMessage, kResult };

// How a fetched value begins.
enum class ValueState : uint8_t { kNull, kWhole, kCut };

// Statement numbers are positive and fit the client's signed 16-bit variables.
inline constexpr uint16_t kNoStatement = 0;
inline constexpr uint16_t kLastStatement = INT16_MAX;
inline constexpr int32_t kDefaultIsolation = -1;

inline void WriteText(ByteWriter& out, std::string_view text) {
  out.Write(static_cast<uint32_t>(text.size()));
  out.WriteText(text);
}
inline std::string_view ReadText(ByteReader& in) { return in.ReadText(in.Read<uint32_t>()); }

inline void WriteFlag(ByteWriter& out, bool flag) { out.Write<uint8_t>(flag); }
inline bool ReadFlag(ByteReader& in) { return in.Read<uint8_t>() != 0; }

// A count of items, each of which takes at least one of the bytes that are left.
inline uint32_t ReadCount(ByteReader& in) {
  const auto count = in.Read<uint32_t>();
  if (count > in.remaining()) in.Fail();
  return in.ok() ? count : 0;
}

}  // namespace dbwire
