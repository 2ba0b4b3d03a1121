// The state of the receive side: the remote users that messages came from in this pass, their
// queued messages, and the apply workers. Only the loop thread touches the user table, except that
// a worker owns the user it applies (`processing`) until it hands the entry back on `done_work`.
#pragma once

#include <admintool/progress.h>
#include <admintool/replicate.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/text/redo_pos.h"
#include "base/thread/mutex.h"
#include "base/thread/thread.h"
#include "replication/message/format.h"
#include "replication/message/layer.h"
#include "replication/sql/connection.h"
#include "sql/hooks/tool_hooks.h"

namespace admintool {

class PutOutOfBand;
class GetOutOfBand;

// Where a message stands in its sender's chain.
struct a_msg_id {
  a_redo_pos prev = 0;
  a_redo_pos last = 0;
  uint32_t serial = 0;
};

struct a_dbget_msg {
  std::unique_ptr<a_receive_message> message;
  a_redo_pos confirm = kNoRedoPos;  // none when the header holds 0
  a_message_type type = MSG_BAD_TYPE;
  uint32_t resend = 0;
  a_msg_id id;
  uint8_t msg_version = 0;
  size_t len = 0;  // of header and body
};

using MessageList = std::list<a_dbget_msg>;

// Bits of a_dbget_user::msg_events.
enum : uint32_t {
  kOlderContinues = 1,    // an older message that continues `received` was seen
  kOlderLeavesGap = 2,    // an older message that does not
  kNewerResendCount = 4,  // a message with a higher resend count was seen
  kDroppedStale = 8,      // stale messages were dropped
};

struct a_dbget_user {
  std::string name;
  uint32_t rereceive_count = 0;
  std::atomic<a_redo_pos> received = 0;  // advances as transactions are committed; read by intake
  a_redo_pos log_sent = 0;
  a_redo_pos confirm_sent = 0;
  bool processing = false;         // a worker (or the loop) is applying `working`
  bool suppress_grouping = false;  // commit after every transaction
  uint32_t msg_events = 0;
  uint32_t patience = 0;  // passes left before missing messages are asked for again
  MessageList messages;   // queued, in chain order
  MessageList working;    // the run being applied
  size_t columns = 0;     // of the open insert cursor
  size_t col = 0;         // the next column to fill
};

// A user on its way to, at or back from an apply connection.
struct a_busy_user {
  int ret = 0;  // the result of applying
  a_dbget_user* user = nullptr;
  a_sql_connect* sqlconn = nullptr;
  size_t thread_id = 0;
};

struct a_dbget_state;

// One apply worker and its connection.
struct a_dbget_thread {
  bool busy = false;  // under sleep_mutex
  SqlConnectPtr sqlconn;
  Semaphore wakeup;                    // an entry, or none to end, waits in `entry`
  std::unique_ptr<a_busy_user> entry;  // handed over under sleep_mutex
  int previous_ret = 0;                // of the last user it applied
  Thread thread;
};

inline constexpr size_t kUserBuckets = 128;

// The agent's progress procedure: false from UPDATE_GUI_CHECK_SHUTDOWN once a shutdown was asked.
using ProgressProc = std::function<bool(a_gui_status status, uint64_t begin_or_where, uint64_t end,
                                        const char* text)>;

struct a_dbget_state {
  a_dbget_state() = default;
  a_dbget_state(const a_dbget_state&) = delete;
  a_dbget_state& operator=(const a_dbget_state&) = delete;
  ~a_dbget_state();  // stops the workers

  a_message_layer* msglayer = nullptr;
  a_sql_info* sqlinfo = nullptr;
  PutOutOfBand* putoob_state = nullptr;
  std::unique_ptr<GetOutOfBand> getoob_state;
  const ToolHookList* hook_list = nullptr;
  a_sql_connect* sqlconn = nullptr;  // the main connection
  SqlConnectPtr apply_sqlconn;       // without workers
  std::array<std::list<a_dbget_user>, kUserBuckets> user_table;

  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK message_rtn = nullptr;
  MSG_CALLBACK log_rtn = nullptr;
  MSG_CALLBACK warning_rtn = nullptr;
  bool verbose = false;
  bool delete_messages = false;
  bool apply = false;
  bool batch = false;
  uint32_t threads = 0;
  uint32_t transaction_size = 20;
  uint32_t message_received_count = 0;
  uint16_t version = 0;
  ProgressProc update_gui;

  Mutex mutex;  // guards pending and done_work
  std::list<std::unique_ptr<a_busy_user>> pending;
  std::list<std::unique_ptr<a_busy_user>> done_work;

  Semaphore worker_semaphore;  // a worker became idle
  Mutex sleep_mutex;           // guards the slots' `busy`, their entries and sleep_count
  std::vector<std::unique_ptr<a_dbget_thread>> thread;
  uint32_t sleep_count = 0;   // idle workers
  uint32_t thread_count = 0;  // users with a worker; the loop's own
  bool use_hex_offsets = false;
  uint32_t delay_secs = 0;
  uint32_t patience_retry = 0;
  std::atomic<bool> worker_fatal_error = false;
};

// Reports through the state's progress procedure; true unless a shutdown was asked for.
bool UpdateGui(const a_dbget_state& state, a_gui_status status, uint64_t begin_or_where = 0,
               uint64_t end = 0, const char* text = nullptr);

// "resend-prev-last-serial", with positions in decimal or, by the record, hexadecimal.
std::string msgid_to_string(const a_dbget_state& state, uint32_t resend, const a_msg_id& id);

// Takes a message out of its link if the state deletes messages, else leaves it there. The result
// of a delete, or MSG_SUCCESS.
MSGRET DropMessage(const a_dbget_state& state, std::unique_ptr<a_receive_message> message);

}  // namespace admintool
