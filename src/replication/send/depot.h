// The outgoing messages of one log scan. Each remote user has at most one message being built;
// users that have received the same records share it, so that one body serves them all, and a
// record for part of a message's recipients first splits the message. A message is sent when it
// is full, when the depot's memory allowance is exceeded, or when the send state flushes its users;
// each recipient gets it with a header of its own, and a partial transaction moves on into the
// next message.
//
// A user whose message could not be sent gets nothing more from this depot: every later record,
// flush or resend leaves it out, so the chain of its messages stops at the last one that went. The
// send state collects such users with GetSendErrorUsers and expels them.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/bit_set.h"
#include "base/text/redo_pos.h"
#include "replication/message/layer.h"
#include "replication/sql/connection.h"
#include "sql/hooks/tool_hooks.h"
#include "storage/log_records.h"

namespace admintool {

class MsgAddress {
 public:
  MsgAddress(std::string user_name, std::string address_type, std::string address_str)
      : _user_name(std::move(user_name)),
        _address_type(std::move(address_type)),
        _address_str(std::move(address_str)) {}

  const std::string& getUserName() const { return _user_name; }
  const std::string& getAddressType() const { return _address_type; }
  const std::string& getAddressStr() const { return _address_str; }

 private:
  std::string _user_name;
  std::string _address_type;
  std::string _address_str;
};

// What the depot knows of a recipient: its send state.
class MsgDepotUserInterface {
 public:
  virtual a_user_id getUserID() const = 0;
  // Where the user's last message ended.
  virtual a_redo_pos getPrevMsgEndPos() const = 0;
  virtual void getResendData(a_redo_pos& log_received, uint32_t& rereceive_count) const = 0;
  // The header of the user's next message and the text that identifies it; gives the user's send
  // count.
  virtual uint32_t fillMsgHeaderBeforeSend(uint8_t msg_version, a_message_type msg_type,
                                           a_redo_pos last_commit_pos_in_msg, MessageHeader& header,
                                           std::string& msg_str_id) = 0;
  virtual const MsgAddress& getMsgAddress() const = 0;
  // Records the send in the database; false when that failed, which has been reported.
  virtual bool msgWasSent(a_sql_connect& conn, a_message_type msg_type,
                          a_redo_pos last_commit_pos_in_msg, bool msg_ended_in_commit) = 0;

 protected:
  ~MsgDepotUserInterface() = default;
};

struct MsgDepotMsgInfo {
  a_sql_connect* _sqlconn = nullptr;
  a_message_layer* _msg_layer = nullptr;
  const ToolHookList* _hook_list = nullptr;
  int32_t _compression_level = -1;
  bool _send_5002 = false;
  std::string _publisher_name;
  MSG_CALLBACK _std_out = nullptr;
  MSG_CALLBACK _error_out = nullptr;
  MSG_CALLBACK _log_out = nullptr;
};

// One message being built, shared by the users of its distribution set.
class MsgDepotMsg {
 public:
  enum AppendResult { kAppended = 0, kFailed = 1, kFull = 2 };

  // A new message holding only the publisher's "U" record.
  MsgDepotMsg(MsgDepotMsgInfo& info, const BitSet& dist_set);
  // A copy of `source` for `users`.
  MsgDepotMsg(const MsgDepotMsg& source, const BitSet& users);

  bool error() const { return _error || _dist_set.error(); }
  const BitSet& distSet() const { return _dist_set; }
  void addRecipient(a_user_id user) { _dist_set.set(user); }
  // Served to every recipient; it waits only to give up its failed ones.
  bool isHomeless() const { return _homeless; }
  const BitSet& usersWithError() const { return _users_with_error; }

  AppendResult appendOp(an_op_code opcode, std::string_view text);
  AppendResult appendColValue(an_op_code opcode, std::string_view text);
  AppendResult appendCommit(a_redo_pos pos);
  AppendResult appendResend(a_redo_pos latest_received, uint32_t rereceive_count);

  bool hasDangerousPartialTran() const;
  bool transferPartialTran(MsgDepotMsg& source);

  // Sends to one recipient and takes it off the list. False when the send failed.
  bool flushToUser(MsgDepotUserInterface& user, bool& fatal);
  // Frees the layer's message once no recipient is left.
  void removeUserFromDistList(a_user_id user);

 private:
  AppendResult msgBodyAppend(an_op_code opcode, std::string_view text, bool ends_block);

  BitSet _dist_set;
  BitSet _users_with_error;
  std::unique_ptr<a_send_message> _msg_layer_msg;
  bool _error = false;
  a_redo_pos _last_commit_pos = kNoRedoPos;
  uint8_t _msg_ver = 0;
  uint32_t _resends = 0;
  uint32_t _commits = 0;
  bool _is_ping = true;
  bool _homeless = false;
  MsgDepotMsgInfo* _depot_info;
};

class MsgDepot {
 public:
  enum AppendTypeEnum { Commit_type = 0, Op_type = 1, ColValue_type = 2 };

  MsgDepot(MSG_CALLBACK std_out, MSG_CALLBACK error_out, MSG_CALLBACK log_out,
           a_sql_connect& sqlconn, const ToolHookList* hook_list, a_message_layer& msg_layer,
           size_t mem_allowance);
  ~MsgDepot();
  MsgDepot(const MsgDepot&) = delete;
  MsgDepot& operator=(const MsgDepot&) = delete;

  // The publisher's name, read from the database; false when it could not be read.
  bool readPublisher();

  void openUserAccount(MsgDepotUserInterface& user);
  void closeUserAccount(a_user_id user);
  void cancelPendingMsg(a_user_id user);

  void sendOperation(const BitSet& users, an_op_code opcode, std::string_view text);
  void sendColValue(const BitSet& users, an_op_code opcode, std::string_view text);
  void sendCommit(const BitSet& users, a_redo_pos pos);
  void appendResend(a_user_id user);
  // A ping for each of the users that has no message.
  void newMsgIfNeeded(const BitSet& users);
  void flushUserMsgs(const BitSet& users);

  // Adds the users whose message failed since the last call.
  void GetSendErrorUsers(BitSet& error_users);
  bool error() const { return _error || _failed_users.error(); }

 private:
  struct MsgDepotUserAccount {
    MsgDepotMsg* _msg = nullptr;
    MsgDepotUserInterface* _account_holder = nullptr;
  };

  // The users of `users` that may still be sent to.
  BitSet Eligible(const BitSet& users) const;
  MsgDepotMsg* NewMsg(const BitSet& dist_set);
  MsgDepotMsg* CopyMsg(const MsgDepotMsg& source, const BitSet& users);
  void PointAccounts(const BitSet& users, MsgDepotMsg* msg);
  void purifyDistSet(MsgDepotMsg& msg, const BitSet& keep);
  void decomposeUserSetToMsgSet(const BitSet& dist_set, std::vector<MsgDepotMsg*>& msgs,
                                BitSet& users_with_no_msgs);
  bool MessyDispatchAppend(AppendTypeEnum type, const BitSet& users, a_redo_pos commit_pos,
                           an_op_code opcode, std::string_view text);
  MsgDepotMsg::AppendResult Append(MsgDepotMsg& msg, AppendTypeEnum type, a_redo_pos commit_pos,
                                   an_op_code opcode, std::string_view text);
  MsgDepotMsg* flushMsgToDistSet(MsgDepotMsg& msg);
  void checkMemUsage();
  void Forget(MsgDepotMsg* msg);  // once it is homeless and collected

  std::map<a_user_id, MsgDepotUserAccount> _user_accounts;
  std::list<std::unique_ptr<MsgDepotMsg>> _msgs;  // every message, homeless ones too
  BitSet _failed_users;                           // never sent to again
  bool _error = false;
  size_t _mem_allowance;
  MsgDepotMsgInfo _msg_info;
};

}  // namespace admintool
