// What has been sent to each remote user during one scan of the log, and what it has confirmed:
// which users an operation goes to at the scan's position, when a user is owed a commit record, a
// confirmation or its pending messages, when a user is expelled until a later full scan (a
// rescan), and what each message's header says.
//
// A user is inactive until the scan passes its log-sent position, then active until it is
// expelled. The commune lives for one scan and runs on the agent's loop thread only.
#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "base/containers/bit_set.h"
#include "replication/send/depot.h"
#include "replication/sql/catalog.h"

namespace admintool {

class SendUser final : public MsgDepotUserInterface {
 public:
  SendUser(const a_user_row& row, bool will_scan_live_log);

  a_user_id getUserID() const override { return _user_id; }
  a_redo_pos getPrevMsgEndPos() const override { return _log_sent; }
  void getResendData(a_redo_pos& log_received, uint32_t& rereceive_count) const override;
  uint32_t fillMsgHeaderBeforeSend(uint8_t msg_version, a_message_type msg_type,
                                   a_redo_pos last_commit_pos_in_msg, MessageHeader& header,
                                   std::string& msg_str_id) override;
  const MsgAddress& getMsgAddress() const override { return _address; }
  bool msgWasSent(a_sql_connect& conn, a_message_type msg_type, a_redo_pos last_commit_pos_in_msg,
                  bool msg_ended_in_commit) override;

  // A received position seen in the log at scan position `cur_offset`.
  void setLogReceived(a_redo_pos cur_offset, a_redo_pos received);
  // Takes over what may have changed in the catalog between rounds of a scan.
  void refresh(const a_user_row& row);

  uint32_t _send_count;
  uint32_t _resend_count;
  a_redo_pos _log_sent;
  a_redo_pos _confirm_sent;
  uint32_t _rereceive_count;
  a_redo_pos _log_received;
  a_redo_pos _confirm_received;
  bool _consolidated;
  uint32_t _resend_timeout;
  bool _time_to_try_another_ping_if_needed = false;
  bool _send_period_has_passed = false;
  bool _have_not_sent_msg_since_last_received = false;
  bool _skip_log_with_no_ops;
  bool _send_resend_request = false;
  int _msgs_waiting_for_commit = 0;
  bool _scan_live_log;
  uint32_t _next_msg_serial_num = 0;

 private:
  void TakeConfirmationState(const a_user_row& row);

  a_user_id _user_id;
  MsgAddress _address;
};

class SendUserCommune {
 public:
  // `synch_data_conn` starts subscriptions, selects their rows and locks their tables. A
  // `resend_timeout_interval_secs` of 0 takes the interval from the users' send frequencies.
  SendUserCommune(MSG_CALLBACK std_out, MSG_CALLBACK error_out, MSG_CALLBACK log_out,
                  uint32_t resend_timeout_interval_secs, bool will_scan_live_log,
                  const ToolHookList* hook_list, a_sql_connect& user_data_conn,
                  a_sql_connect* synch_data_conn, a_message_layer& msg_layer, size_t mem_limit);
  ~SendUserCommune();
  SendUserCommune(const SendUserCommune&) = delete;
  SendUserCommune& operator=(const SendUserCommune&) = delete;

  bool error() const;

  // Loads the users for a new scan, and again for a further round of the same scan.
  void prepareForFullScan();
  void prepareForScanToContinue();

  // Moves the scan, waking the users whose positions it passes.
  void setCurLogOffset(a_redo_pos pos);
  a_redo_pos curLogOffset() const { return _cur_offset; }

  // These go only to the active users of `users`.
  void sendOperation(const BitSet& users, an_op_code opcode, std::string_view text);
  void sendCommit(const BitSet& users);
  // The rows of a subscription being started, selected on the synch connection.
  void sendSyncRows(const BitSet& users, std::string_view select);
  void startSubscription(const BitSet& users, a_pub_id pub_id, std::string_view value);
  // Locks the tables of a publication whose rows are selected next; gives up quietly after five
  // tries, since the selection's isolation level locks them anyway.
  void lockTablesInPub(std::string_view sql);

  void issueResends();
  void userGotMsg(a_user_id user, a_redo_pos received);
  void enteringLiveLog();
  void fakeSendTimeForUsers(const BitSet& users);

  bool isConsolidatedUser(a_user_id user) const { return _consolidated_user == int64_t{user}; }
  bool hasUserGotCurTran(a_user_id user) const;
  bool haveUsersGotCurTran(const BitSet& users) const;

  // Commits, confirmations and the messages that are due.
  void cleanUpAfterHitEndOfLog(bool in_batch_mode);
  void cleanUpAfterFullScan();

  bool isTimeForRescan();
  BitSet getRescanUsers() const { return _waiting_for_rescan; }

  // The most users whose messages may fail in one scan before the round fails.
  static constexpr uint32_t kMaxUsersWithMsgErrors = 20;

 private:
  enum class ActionKind { kSetUserActive, kRemoveUserFromConfirmed };
  struct OffsetBasedAction {
    ActionKind kind;
    a_user_id user;
  };

  bool ReadUsers(std::map<a_user_id, a_user_row>& rows);
  void AddUser(const a_user_row& row);
  void PerformAction(const OffsetBasedAction& action);
  BitSet Active(const BitSet& users) const;
  void handleMsgErrors();
  void expelUser(a_user_id user);
  void startRescanTimer(uint32_t resend_timeout);

  std::map<a_user_id, std::unique_ptr<SendUser>> _user_array;
  MsgDepot _msg_depot;
  BitSet _cur_offset_before_log_confirmed;  // they have the current transaction
  BitSet _cur_offset_after_log_sent;        // active: new operations go to them
  BitSet _waiting_for_rescan;
  BitSet _users_with_msg_errors;
  int64_t _consolidated_user = -1;
  bool _started_rescan_timer = false;
  std::multimap<a_redo_pos, OffsetBasedAction> _offset_based_actions;
  a_redo_pos _cur_offset = kNoRedoPos;
  bool _error = false;
  MSG_CALLBACK _std_out;
  MSG_CALLBACK _error_out;
  bool _use_default_resend_timeout;
  uint32_t _resend_timeout_interval_secs;
  bool _will_scan_live_log;
  a_sql_connect& _user_data_conn;
  a_sql_connect* _synch_data_conn;
  bool _have_locks_on_synch_conn = false;
};

}  // namespace admintool
