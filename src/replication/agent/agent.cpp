// DUZoderuSQL: the message agent. The caller's thread sets the agent up, then pumps the caller's
// message-queue callback and counts down the loop thread's sleeps until the loop ends or the caller
// asks it to stop, and tears everything down in the reverse order.
#include <admintool/replicate.h>

#include <optional>

#include "base/os/threads.h"
#include "base/text/ascii.h"
#include "base/thread/thread.h"
#include "locale/messages/banner.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "messages/unload.h"
#include "replication/agent/database_settings.h"
#include "replication/agent/error_count.h"
#include "replication/agent/loop.h"
#include "replication/agent/progress.h"
#include "replication/message/compressed_form.h"
#include "replication/receive/receive_side.h"
#include "replication/sql/catalog.h"
#include "replication/sql/hooks.h"
#include "replication/sql/http_msg_info.h"
#include "report/exported.h"

namespace admintool {
namespace {

constexpr char kVersionText[] = "16.0.0.428";
constexpr uint32_t kFirstBannerLine = 5002;
constexpr uint32_t kDefaultMaxLength = 25000;
constexpr uint32_t kDefaultMemory = 2 * 1024 * 1024;
constexpr uint32_t kPumpMilliseconds = 1000;
constexpr size_t kLoopStack = 65536;

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

void ShowBanner(MSG_CALLBACK msgrtn) {
  Message(msgrtn, "%1", GetBanner(OSLangString, msg::kReplAgentName, kVersionText));
  Message(msgrtn, "");
  for (uint32_t id = kFirstBannerLine;; ++id) {
    const std::string line = OSLangString.GetString(id);
    if (line.empty()) break;
    Message(msgrtn, "%1", line);
  }
  Message(msgrtn, "");
}

// The command line, without the connection string and the key that follow their options.
void ShowArguments(const a_remote_sql& record) {
  if (!record.verbose || record.argv == nullptr || record.argv[0] == nullptr) return;
  bool secret = false;
  for (int i = 1; record.argv[i] != nullptr; ++i) {
    const std::string_view argument = record.argv[i];
    MessageByID(record.msgrtn, msg::kReplArgument, i,
                secret ? std::string(argument.size(), '*') : std::string(argument));
    secret = EqualsIgnoreCase(argument, "-c") || EqualsIgnoreCase(argument, "-cq") ||
             EqualsIgnoreCase(argument, "-ek");
  }
}

// The smallest message holds the compressed form's front and the "U" record.
bool MaxLengthHolds(uint32_t max_length, const std::string& publisher) {
  const uint64_t usable = static_cast<uint64_t>(max_length) * 99 / 100;
  return usable >= 12 + kCompressedPrefixSize + publisher.size() + 2;
}

// The caller's error callback goes back into its record however the run ends.
class CallerErrorCallback {
 public:
  explicit CallerErrorCallback(a_remote_sql& record) : record_(record), saved_(record.errorrtn) {}
  ~CallerErrorCallback() { record_.errorrtn = saved_; }
  CallerErrorCallback(const CallerErrorCallback&) = delete;
  CallerErrorCallback& operator=(const CallerErrorCallback&) = delete;
  MSG_CALLBACK get() const { return saved_; }

 private:
  a_remote_sql& record_;
  MSG_CALLBACK saved_;
};

class Agent {
 public:
  explicit Agent(a_remote_sql& record) : record_(record), progress_(record, shutdown_pressed_) {}

  int Run();

 private:
  bool ConnectMain();
  bool ReadCatalog();
  bool StartSides();
  void Pump();
  bool TearDown();
  void EndHook(bool success);

  a_remote_sql& record_;
  std::atomic<bool> shutdown_pressed_ = false;
  AgentProgress progress_;
  MSG_CALLBACK errorrtn_ = nullptr;  // the counting one

  std::unique_ptr<a_sql_info> info_;
  SqlConnectPtr main_;
  std::unique_ptr<ToolHookList> hooks_;
  std::vector<a_link_init> links_;
  std::string publisher_;
  bool has_always_send_ = false;
  uint32_t send_interval_ = 0;
  std::unique_ptr<MsgFail> msg_fail_;
  std::unique_ptr<LinkSettingsFactory> factory_;
  HttpMsgInfoPtr http_;  // lent to the links; it goes after them and before `info_`
  std::unique_ptr<a_message_layer> layer_;
  std::unique_ptr<PutOutOfBand> putoob_;
  std::unique_ptr<a_dbget_state> dbget_;
  std::unique_ptr<SendSide> dbput_;

  a_sleep_parms sleep_;
  a_duzoderu_loop_parms loop_;
  Thread loop_thread_;
  bool setup_good_ = true;
};

bool Agent::ConnectMain() {
  info_ = SQL_Init(errorrtn_, record_.msgrtn, record_.logrtn, warning_wrapper,
                   TextOrEmpty(record_.connectparms));
  if (!info_) {
    MessageByID(errorrtn_, msg::kReplCannotConnect);
    return false;
  }
  main_ = SQL_Connect(*info_, CONN_MAIN, "duzoderu_main", &record_);
  if (!main_) {
    MessageByID(errorrtn_, msg::kReplCannotConnect);
    return false;
  }
  hooks_ = InitDuzoderuHookList(*main_, record_);
  return hooks_ != nullptr;
}

bool Agent::ReadCatalog() {
  if (SQL_GetLinks(*main_, links_) != SQL_SUCCESS) return false;
  if (SQL_GetPublisher(*main_, publisher_) != SQL_SUCCESS) {
    MessageByID(errorrtn_, msg::kNoPublisher);
    return false;
  }
  if (SQL_GetRemoteUserInfo(*main_, has_always_send_, send_interval_) != SQL_SUCCESS) return false;
  if (record_.send_delay != 0) send_interval_ = record_.send_delay;
  if (has_always_send_ && record_.send) record_.batch = 1;
  if (!MaxLengthHolds(record_.max_length, publisher_)) {
    MessageByID(errorrtn_, msg::kReplBadMaxLength, record_.max_length);
    return false;
  }
  return true;
}

bool Agent::StartSides() {
  if (SQL_GetExternalRemoteOptions(*info_)) {
    factory_ = std::make_unique<RegistrySettingsFactory>();
  } else {
    factory_ = std::make_unique<RemoteOptionSettingsFactory>(*info_);
  }
  http_.reset(InitHttpMsgLink(info_.get(), errorrtn_, publisher_.c_str(), record_.max_length));
  if (!http_) return false;
  factory_->writeGlobalOverlaySetting("save_remote_passwords",
                                      SQL_GetSaveRemotePasswords(*info_) ? "On" : "Off");
  if (record_.no_user_interaction) factory_->writeGlobalOverlaySetting("suppress_dialogs", "On");
  if (!record_.receive) {
    factory_->writeGlobalOverlaySetting("send_only", "on");
  } else if (!record_.send) {
    factory_->writeGlobalOverlaySetting("receive_only", "on");
  }

  const uint32_t memory = record_.memory != 0 ? record_.memory : kDefaultMemory;
  layer_ = a_message_layer::MessageInit({.error_rtn = errorrtn_,
                                         .message_rtn = record_.msgrtn,
                                         .msg_fail = msg_fail_.get(),
                                         .max_len = record_.max_length,
                                         .max_memory = memory,
                                         .publisher = publisher_,
                                         .compression = SQL_GetCompression(*info_),
                                         .debug = record_.debug != 0,
                                         .http = http_.get()},
                                        *factory_, links_);
  if (!layer_) return false;

  if (record_.send && SQL_HasConsolidate(*info_) && record_.log_file_name != nullptr &&
      *record_.log_file_name != '\0') {
    putoob_ = PutOutOfBand::Init({.errorrtn = errorrtn_,
                                  .msgrtn = record_.msgrtn,
                                  .layer = layer_.get(),
                                  .max_msg_len = record_.max_length,
                                  .compression = SQL_GetCompression(*info_),
                                  .factory = factory_.get(),
                                  .log_file = record_.log_file_name,
                                  .publisher = publisher_,
                                  .consolidate_id = SQL_GetConsolidateId(*info_),
                                  .consolidate_type = SQL_GetConsolidateLinkType(*info_),
                                  .consolidate_addr = SQL_GetConsolidateAddr(*info_),
                                  .reset_error_count = reset_error_count});
    if (!putoob_) return false;
  }
  if (record_.receive) {
    dbget_ = DBGetInit({.record = &record_,
                        .sqlinfo = info_.get(),
                        .main = main_.get(),
                        .hooks = hooks_.get(),
                        .layer = layer_.get(),
                        .update_gui = progress_.Procedure(),
                        .putoob = putoob_.get(),
                        .error_rtn = errorrtn_,
                        .warning_rtn = warning_wrapper});
    if (!dbget_) return false;
  }
  if (record_.send) {
    dbput_ = SendSide::Init({.rsql = &record_,
                             .sqlinfo = info_.get(),
                             .main = main_.get(),
                             .hook_list = hooks_.get(),
                             .msglayer = layer_.get(),
                             .send_interval = static_cast<int>(send_interval_),
                             .resend_urgency = record_.resend_urgency,
                             .msg_fail = msg_fail_.get(),
                             .warning_rtn = warning_wrapper},
                            progress_);
    if (!dbput_) return false;
  }
  return true;
}

void Agent::Pump() {
  for (;;) {
    short answer = 1;
    if (record_.msgqueuertn != nullptr) {
      answer = record_.msgqueuertn(kPumpMilliseconds);
    } else {
      delay(kPumpMilliseconds);
    }
    if (answer == 0) {
      shutdown_pressed_ = true;
      return;
    }
    if (loop_.loop_done_bool || !setup_good_) return;
    if (sleep_.sleep_secs > 0) {
      const int64_t left = --sleep_.sleep_secs;
      progress_.Update(UPDATE_GUI_UPD_INDICATOR, static_cast<uint64_t>(++sleep_.slept_secs), 0,
                       nullptr);
      if (left == 0) sleep_.timer_semaphore.Signal();
    }
  }
}

int Agent::Run() {
  ShowBanner(record_.msgrtn);
  ShowArguments(record_);

  const CallerErrorCallback caller_error(record_);
  SetCountedCallbacks(caller_error.get(), record_.warningrtn != nullptr ? record_.warningrtn
                                          : record_.logrtn != nullptr   ? record_.logrtn
                                                                        : record_.msgrtn);
  errorrtn_ = record_.errorrtn = error_wrapper;
  if (!record_.receive && !record_.send) record_.receive = record_.send = 1;
  if (!record_.more) {
    record_.max_length = kDefaultMaxLength;
    record_.debug = 0;
  }

  const TaskLibraryUse tasks;
  if (!ConnectMain()) return ADMINTOOL_FAILED;
  CallDuzoderuHook(*main_, *hooks_, "sp_hook_duzoderu_begin",
                   {{"send", TrueFalse(record_.send)}, {"receive", TrueFalse(record_.receive)}});
  if (const char* name = SQL_GetDatabaseName(*info_)) progress_.SetDatabaseName(name);

  setup_good_ = ReadCatalog();
  msg_fail_ = std::make_unique<MsgFail>(record_.msgrtn);
  setup_good_ = setup_good_ && StartSides();

  sleep_.shutdown_pressed_bool = &shutdown_pressed_;
  loop_.sqlconn = main_.get();
  loop_.sleep_parms = &sleep_;
  loop_.update_gui = &progress_;
  loop_.dbget_state_info = dbget_.get();
  loop_.dbput_state_info = dbput_.get();
  loop_.putoob_state_info = putoob_.get();
  loop_.msg_fail = msg_fail_.get();
  loop_.hook_list = hooks_.get();
  loop_.batch = record_.batch != 0;
  loop_.shutdown_pressed_bool = &shutdown_pressed_;
  if (setup_good_) {
    setup_good_ = loop_thread_.Start("duzoderu_loop", kLoopStack, [this] {
      (void)RunGuarded(errorrtn_, [this] {
        main_duzoderu_loop(loop_);
        return 0;
      });
      if (loop_.loop_done_bool) return;  // else the loop was left by a fatal condition
      loop_.okay = false;
      loop_.loop_done_bool = true;
      loop_.loop_done_semaphore.Signal();
    });
  }
  Pump();
  return TearDown() ? ADMINTOOL_OK : ADMINTOOL_FAILED;
}

bool Agent::TearDown() {
  const bool ended_by_itself = loop_.loop_done_bool;
  sleep_.timer_semaphore.Signal();
  bool success = false;
  if (loop_thread_.started()) {
    loop_.loop_done_semaphore.Wait();
    loop_thread_.Join();
    success = loop_.okay;
  }
  if (!ended_by_itself) {
    MessageByID(record_.msgrtn, msg::kReplAgentStopped);
  } else if (loop_.shutdown_by_hook) {
    MessageByID(record_.msgrtn, msg::kReplAgentStoppedByHook);
  }
  dbput_.reset();
  DBGetFini(dbget_);
  putoob_.reset();
  layer_.reset();
  msg_fail_.reset();
  EndHook(success);
  hooks_.reset();
  factory_.reset();
  http_.reset();  // its connection goes before the a_sql_info it was opened with
  const std::string finished = OSLangString.GetString(msg::kReplAgentFinished);
  progress_.Update(UPDATE_GUI_SET_TITLE, 0, 0, finished.c_str());
  progress_.Update(UPDATE_GUI_SET_MESSAGE, 0, 0, finished.c_str());
  progress_.Update(UPDATE_GUI_SET_INDICATOR, 0, 1, nullptr);
  progress_.Update(UPDATE_GUI_UPD_INDICATOR, 1, 0, nullptr);
  SQL_Disconnect(main_);
  SQL_Fini(info_);
  MessageByID(record_.msgrtn, msg::kReplAgentFinished);
  return success;
}

void Agent::EndHook(bool success) {
  CallDuzoderuHook(*main_, *hooks_, "sp_hook_duzoderu_end",
                   {{"exit code", success ? "0" : "1"},
                    {"send", TrueFalse(record_.send)},
                    {"receive", TrueFalse(record_.receive)}});
}

}  // namespace
}  // namespace admintool

short DUZoderuSQL(a_remote_sql* record) {
  if (record == nullptr) return ADMINTOOL_FAILED;
  return static_cast<short>(admintool::RunGuarded(record->errorrtn, [&]() -> int {
    if (record->version != ADMINTOOL_REPLICATE_VERSION) {
      admintool::BadVersion(record->version, record->errorrtn);
      return ADMINTOOL_FAILED;
    }
    return admintool::Agent(*record).Run();
  }));
}
