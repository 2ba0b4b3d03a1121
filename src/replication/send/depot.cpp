#include "replication/send/depot.h"

#include <new>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/send/user_sets.h"
#include "replication/sql/catalog.h"
#include "replication/sql/hooks.h"

namespace admintool {

// ---- One message ----

MsgDepotMsg::MsgDepotMsg(MsgDepotMsgInfo& info, const BitSet& dist_set)
    : _dist_set(dist_set), _depot_info(&info) {
  if (info._compression_level >= 0) {
    _msg_ver = message_revision::kCompressed;
  } else {
    _msg_ver = info._send_5002 ? message_revision::kOldest : message_revision::kPrintable;
  }
  _msg_layer_msg = info._msg_layer->MessageNew(info._compression_level);
  if (!_msg_layer_msg ||
      info._msg_layer->MessageAppend(*_msg_layer_msg, OP_CODE_USER, info._publisher_name, true) !=
          MSG_SUCCESS) {
    _msg_layer_msg.reset();
    _error = true;
  }
  _is_ping = true;
}

MsgDepotMsg::MsgDepotMsg(const MsgDepotMsg& source, const BitSet& users)
    : _dist_set(users),
      _last_commit_pos(source._last_commit_pos),
      _msg_ver(source._msg_ver),
      _resends(source._resends),
      _commits(source._commits),
      _is_ping(source._is_ping),
      _depot_info(source._depot_info) {
  if (source._msg_layer_msg) {
    _msg_layer_msg = _depot_info->_msg_layer->MessageDuplicate(*source._msg_layer_msg);
  }
  if (!_msg_layer_msg) _error = true;
}

MsgDepotMsg::AppendResult MsgDepotMsg::msgBodyAppend(an_op_code opcode, std::string_view text,
                                                     bool ends_block) {
  if (!_msg_layer_msg) return kFailed;
  const MSGRET result =
      _depot_info->_msg_layer->MessageAppend(*_msg_layer_msg, opcode, text, ends_block);
  if (result == MSG_SUCCESS) {
    _is_ping = false;
    return kAppended;
  }
  if (result == MSG_TOO_LONG) return kFull;
  _error = true;
  return kFailed;
}

MsgDepotMsg::AppendResult MsgDepotMsg::appendOp(an_op_code opcode, std::string_view text) {
  return msgBodyAppend(opcode, text, false);
}

MsgDepotMsg::AppendResult MsgDepotMsg::appendColValue(an_op_code opcode, std::string_view text) {
  // A reader of an older revision would not know escaped values or pieces.
  if (_msg_ver < message_revision::kCompressed) {
    if (opcode == OP_CODE_ESCAPED_VALUE && _msg_ver < message_revision::kEscapedValues) {
      _msg_ver = message_revision::kEscapedValues;
    } else if (opcode == OP_CODE_ESCAPED_PIECE && _msg_ver < message_revision::kPieces) {
      _msg_ver = message_revision::kPieces;
    }
  }
  return msgBodyAppend(opcode, text, false);
}

MsgDepotMsg::AppendResult MsgDepotMsg::appendCommit(a_redo_pos pos) {
  if (const AppendResult r = msgBodyAppend(OP_CODE_RECEIVED, HexField(pos, kPositionDigits), false);
      r != kAppended) {
    return r;
  }
  if (const AppendResult r = msgBodyAppend(OP_CODE_COMMIT, {}, true); r != kAppended) return r;
  ++_commits;
  _last_commit_pos = pos;
  return kAppended;
}

MsgDepotMsg::AppendResult MsgDepotMsg::appendResend(a_redo_pos latest_received,
                                                    uint32_t rereceive_count) {
  const ResendRequest request{rereceive_count, latest_received};
  const AppendResult r = msgBodyAppend(OP_CODE_RESEND, request.Format(), true);
  if (r == kAppended) ++_resends;
  return r;
}

bool MsgDepotMsg::hasDangerousPartialTran() const {
  return _msg_layer_msg && a_message_layer::MessageGetPartialBlockLen(*_msg_layer_msg) > 0 &&
         _resends + _commits > 0;
}

bool MsgDepotMsg::transferPartialTran(MsgDepotMsg& source) {
  if (!_msg_layer_msg || !source._msg_layer_msg ||
      _depot_info->_msg_layer->MessageTransferPartialBlock(*_msg_layer_msg,
                                                           *source._msg_layer_msg) != MSG_SUCCESS) {
    _error = true;
    return false;
  }
  _is_ping = false;
  return true;
}

bool MsgDepotMsg::flushToUser(MsgDepotUserInterface& user, bool& fatal) {
  fatal = false;
  const a_user_id id = user.getUserID();
  const a_message_type type = _resends > 0 || _commits > 0 || _is_ping
                                  ? MSG_OPERATIONS_WITH_COMMIT
                                  : MSG_OPERATIONS_WITH_NO_COMMIT;
  const a_redo_pos last_commit = _commits > 0 ? _last_commit_pos : user.getPrevMsgEndPos();
  MessageHeader header;
  std::string identity;
  const uint32_t count =
      user.fillMsgHeaderBeforeSend(_msg_ver, type, last_commit, header, identity);
  const MsgAddress& address = user.getMsgAddress();
  MessageByID(_depot_info->_std_out, msg::kReplSendingMessage, address.getUserName(), identity);

  bool sent = false;
  if (!header.Format()) {
    // The serial would widen its field and spoil the header; the round must end instead.
    MessageByID(_depot_info->_error_out, msg::kReplSerialTooHigh, address.getUserName());
    MessageErrString(_depot_info->_error_out, msg::kReplCannotSendMessage, MSG_FAILURE);
    fatal = true;
  } else if (!_msg_layer_msg) {
    fatal = true;
  } else if (const MSGRET result = _depot_info->_msg_layer->MessageSend(
                 address.getUserName(), address.getAddressType(), address.getAddressStr(), header,
                 *_msg_layer_msg, count);
             result != MSG_SUCCESS) {
    MessageErrString(_depot_info->_error_out, msg::kReplCannotSendMessage, result);
  } else {
    sent = true;
    if (!user.msgWasSent(*_depot_info->_sqlconn, type, last_commit,
                         type == MSG_OPERATIONS_WITH_COMMIT)) {
      fatal = true;
    }
    if (_depot_info->_hook_list != nullptr) {
      CallDuzoderuHook(*_depot_info->_sqlconn, *_depot_info->_hook_list,
                       "sp_hook_duzoderu_message_sent", {{"remote user", address.getUserName()}});
    }
  }
  if (!sent) _users_with_error.set(id);
  removeUserFromDistList(id);
  return sent;
}

void MsgDepotMsg::removeUserFromDistList(a_user_id user) {
  _dist_set.clear(user);
  if (!IsEmpty(_dist_set)) return;
  _msg_layer_msg.reset();
  _homeless = true;
}

// ---- The depot ----

MsgDepot::MsgDepot(MSG_CALLBACK std_out, MSG_CALLBACK error_out, MSG_CALLBACK log_out,
                   a_sql_connect& sqlconn, const ToolHookList* hook_list,
                   a_message_layer& msg_layer, size_t mem_allowance)
    : _mem_allowance(mem_allowance) {
  _msg_info._sqlconn = &sqlconn;
  _msg_info._msg_layer = &msg_layer;
  _msg_info._hook_list = hook_list;
  _msg_info._compression_level = SQL_GetCompression(*sqlconn.sqlinfo);
  _msg_info._send_5002 = SQL_GetSend5002(*sqlconn.sqlinfo);
  _msg_info._std_out = std_out;
  _msg_info._error_out = error_out;
  _msg_info._log_out = log_out;
}

MsgDepot::~MsgDepot() = default;

bool MsgDepot::readPublisher() {
  std::string publisher;
  if (SQL_GetPublisher(*_msg_info._sqlconn, publisher) != SQL_SUCCESS) {
    _error = true;
    return false;
  }
  _msg_info._publisher_name = publisher.substr(0, 128);
  return true;
}

void MsgDepot::openUserAccount(MsgDepotUserInterface& user) {
  _user_accounts[user.getUserID()] = {nullptr, &user};
}

void MsgDepot::cancelPendingMsg(a_user_id user) {
  const auto it = _user_accounts.find(user);
  if (it == _user_accounts.end() || it->second._msg == nullptr) return;
  it->second._msg->removeUserFromDistList(user);
  it->second._msg = nullptr;
}

void MsgDepot::closeUserAccount(a_user_id user) {
  cancelPendingMsg(user);
  _user_accounts.erase(user);
}

BitSet MsgDepot::Eligible(const BitSet& users) const {
  BitSet eligible;
  ForEachUser(users, [&](uint32_t user) {
    if (_user_accounts.contains(user) && !_failed_users.isSet(user)) eligible.set(user);
  });
  return eligible;
}

MsgDepotMsg* MsgDepot::NewMsg(const BitSet& dist_set) {
  _msgs.push_back(std::make_unique<MsgDepotMsg>(_msg_info, dist_set));
  MsgDepotMsg* msg = _msgs.back().get();
  if (msg->error()) _error = true;
  return msg;
}

MsgDepotMsg* MsgDepot::CopyMsg(const MsgDepotMsg& source, const BitSet& users) {
  _msgs.push_back(std::make_unique<MsgDepotMsg>(source, users));
  MsgDepotMsg* msg = _msgs.back().get();
  if (msg->error()) _error = true;
  return msg;
}

void MsgDepot::PointAccounts(const BitSet& users, MsgDepotMsg* msg) {
  ForEachUser(users, [&](uint32_t user) {
    if (const auto it = _user_accounts.find(user); it != _user_accounts.end()) {
      it->second._msg = msg;
    }
  });
}

void MsgDepot::purifyDistSet(MsgDepotMsg& msg, const BitSet& keep) {
  BitSet others = msg.distSet();
  others.remove(keep);
  if (IsEmpty(others)) return;
  MsgDepotMsg* copy = CopyMsg(msg, others);
  PointAccounts(others, copy);
  ForEachUser(others, [&](uint32_t user) { msg.removeUserFromDistList(user); });
}

void MsgDepot::decomposeUserSetToMsgSet(const BitSet& dist_set, std::vector<MsgDepotMsg*>& msgs,
                                        BitSet& users_with_no_msgs) {
  users_with_no_msgs = dist_set;
  ForEachUser(dist_set, [&](uint32_t user) {
    if (!users_with_no_msgs.isSet(user)) return;
    MsgDepotMsg* msg = _user_accounts.at(user)._msg;
    if (msg == nullptr) return;
    purifyDistSet(*msg, users_with_no_msgs);
    users_with_no_msgs.remove(msg->distSet());
    msgs.push_back(msg);
  });
}

MsgDepotMsg::AppendResult MsgDepot::Append(MsgDepotMsg& msg, AppendTypeEnum type,
                                           a_redo_pos commit_pos, an_op_code opcode,
                                           std::string_view text) {
  switch (type) {
    case Commit_type:
      return msg.appendCommit(commit_pos);
    case Op_type:
      return msg.appendOp(opcode, text);
    case ColValue_type:
      return msg.appendColValue(opcode, text);
  }
  return MsgDepotMsg::kFailed;
}

bool MsgDepot::MessyDispatchAppend(AppendTypeEnum type, const BitSet& users, a_redo_pos commit_pos,
                                   an_op_code opcode, std::string_view text) {
  const BitSet eligible = Eligible(users);
  if (IsEmpty(eligible)) return true;
  std::vector<MsgDepotMsg*> stack;
  BitSet users_with_no_msgs;
  decomposeUserSetToMsgSet(eligible, stack, users_with_no_msgs);
  while (!stack.empty()) {
    MsgDepotMsg* msg = stack.back();
    stack.pop_back();
    const MsgDepotMsg::AppendResult result = Append(*msg, type, commit_pos, opcode, text);
    if (result == MsgDepotMsg::kAppended) continue;
    if (result != MsgDepotMsg::kFull) return false;
    users_with_no_msgs.orWith(msg->distSet());
    MsgDepotMsg* overflow = flushMsgToDistSet(*msg);
    users_with_no_msgs.remove(_failed_users);
    if (overflow != nullptr) {
      users_with_no_msgs.remove(overflow->distSet());
      stack.push_back(overflow);
    }
  }
  if (!IsEmpty(users_with_no_msgs)) {
    MsgDepotMsg* msg = NewMsg(users_with_no_msgs);
    PointAccounts(users_with_no_msgs, msg);
    const MsgDepotMsg::AppendResult result = Append(*msg, type, commit_pos, opcode, text);
    if (result == MsgDepotMsg::kFull) MessageByID(_msg_info._error_out, msg::kReplRecordTooLong);
    if (result != MsgDepotMsg::kAppended) return false;
  }
  return !users_with_no_msgs.error();
}

MsgDepotMsg* MsgDepot::flushMsgToDistSet(MsgDepotMsg& msg) {
  MsgDepotMsg* overflow = nullptr;
  if (msg.hasDangerousPartialTran()) {
    overflow = NewMsg(msg.distSet());
    if (!overflow->transferPartialTran(msg)) _error = true;
  }
  const BitSet recipients = msg.distSet();
  ForEachUser(recipients, [&](uint32_t user) {
    MsgDepotUserAccount& account = _user_accounts.at(user);
    bool fatal = false;
    if (msg.flushToUser(*account._account_holder, fatal)) {
      account._msg = overflow;
      return;
    }
    if (fatal) _error = true;
    // Nothing more goes to this user, so its receiver sees the gap and asks for a resend.
    _failed_users.set(user);
    account._msg = nullptr;
    if (overflow != nullptr) overflow->removeUserFromDistList(user);
  });
  if (overflow != nullptr && overflow->isHomeless()) return nullptr;
  return overflow;
}

void MsgDepot::checkMemUsage() {
  for (auto& [user, account] : _user_accounts) {
    if (_msg_info._msg_layer->MessageMemory() <= _mem_allowance) return;
    if (account._msg != nullptr) flushMsgToDistSet(*account._msg);
  }
}

void MsgDepot::sendOperation(const BitSet& users, an_op_code opcode, std::string_view text) {
  if (!MessyDispatchAppend(Op_type, users, 0, opcode, text)) _error = true;
  checkMemUsage();
}

void MsgDepot::sendColValue(const BitSet& users, an_op_code opcode, std::string_view text) {
  if (!MessyDispatchAppend(ColValue_type, users, 0, opcode, text)) _error = true;
  checkMemUsage();
}

void MsgDepot::sendCommit(const BitSet& users, a_redo_pos pos) {
  if (!MessyDispatchAppend(Commit_type, users, pos, OP_CODE_COMMIT, {})) _error = true;
  checkMemUsage();
}

void MsgDepot::appendResend(a_user_id user) {
  const auto it = _user_accounts.find(user);
  if (it == _user_accounts.end() || _failed_users.isSet(user)) return;
  BitSet alone;
  alone.set(user);
  std::vector<MsgDepotMsg*> msgs;
  BitSet without;
  decomposeUserSetToMsgSet(alone, msgs, without);
  MsgDepotMsg* msg = it->second._msg;
  if (msg == nullptr) {
    msg = NewMsg(alone);
    it->second._msg = msg;
  }
  a_redo_pos received = 0;
  uint32_t rereceive = 0;
  it->second._account_holder->getResendData(received, rereceive);
  MsgDepotMsg::AppendResult result = msg->appendResend(received, rereceive);
  if (result == MsgDepotMsg::kFull) {
    flushMsgToDistSet(*msg);
    if (_failed_users.isSet(user)) return;
    msg = it->second._msg;
    if (msg == nullptr) {
      msg = NewMsg(alone);
      it->second._msg = msg;
    }
    result = msg->appendResend(received, rereceive);
  }
  if (result != MsgDepotMsg::kAppended) _error = true;
  checkMemUsage();
}

void MsgDepot::newMsgIfNeeded(const BitSet& users) {
  BitSet without;
  ForEachUser(Eligible(users), [&](uint32_t user) {
    if (_user_accounts.at(user)._msg == nullptr) without.set(user);
  });
  if (IsEmpty(without)) return;
  PointAccounts(without, NewMsg(without));
}

void MsgDepot::flushUserMsgs(const BitSet& users) {
  std::vector<MsgDepotMsg*> msgs;
  BitSet without;
  decomposeUserSetToMsgSet(Eligible(users), msgs, without);
  for (MsgDepotMsg* msg : msgs) flushMsgToDistSet(*msg);
}

void MsgDepot::GetSendErrorUsers(BitSet& error_users) {
  std::erase_if(_msgs, [&](const std::unique_ptr<MsgDepotMsg>& msg) {
    if (!msg->isHomeless()) return false;
    error_users.orWith(msg->usersWithError());
    return true;
  });
}

}  // namespace admintool
