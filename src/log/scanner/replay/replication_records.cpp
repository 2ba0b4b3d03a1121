// The records that steer replication and synchronization.
#include <optional>
#include <string>
#include <vector>

#include "log/scanner/replay/handlers.h"

namespace admintool::replay {
namespace {

// The log has no other way to say that there is no subscribe-by value.
a_log_value NullIfEmpty(const std::string& text) {
  return text.empty() ? a_log_value{} : LogOpValueInitRef(text);
}

a_redo_pos ReadMarkedPosition(RecordReader& reader, uint8_t state, unsigned shift) {
  const unsigned marker = (state >> shift) & log_format::kRemoteMarkerMask;
  return marker == log_format::kRemotePositionFollows ? reader.ReadPosition() : kNoRedoPos;
}

std::optional<std::string> ReadScriptVersion(RecordReader& reader) {
  const uint16_t length = reader.RL_ReadShort();
  if (length == 0) return std::nullopt;
  return reader.ReadText(length);
}

}  // namespace

void FilterUser(a_readlog_info& scan) {
  scan.connections.Require();
  scan.back_end().LogFilterUser(scan.reader.RL_ReadSysNum());
}

void PassthroughUser(a_readlog_info& scan) {
  scan.connections.Require();
  scan.back_end().LogPassthroughUser(scan.reader.RL_ReadSysNum());
}

void Subscription(a_readlog_info& scan) {
  scan.connections.Require();
  RecordReader& reader = scan.reader;
  const a_pub_id publication = reader.RL_ReadSysNum();
  const std::string subscribe_by = reader.RL_ReadLString();
  const bool del = reader.ReadFlag();
  const bool insert = reader.ReadFlag();
  std::vector<a_user_id> users;
  for (a_user_id user; (user = reader.RL_ReadSysNum()) != kNoSysNum;) users.push_back(user);

  for (const a_user_id user : users) scan.back_end().LogSubscriptionUser(user);
  scan.back_end().LogSubscription(publication, insert, del, NullIfEmpty(subscribe_by));
}

void PassthroughSubscription(a_readlog_info& scan) {
  scan.connections.Require();
  const a_pub_id publication = scan.reader.RL_ReadSysNum();
  const std::string subscribe_by = scan.reader.RL_ReadLString();
  scan.back_end().LogPassthroughSubscription(publication, NullIfEmpty(subscribe_by));
}

void Remote(a_readlog_info& scan) {
  scan.connections.Require();
  RecordReader& reader = scan.reader;
  const a_user_id user = reader.RL_ReadSysNum();
  const uint8_t state = reader.RL_ReadChar();
  const a_redo_pos offset = ReadMarkedPosition(reader, state, log_format::kRemoteOffsetShift);
  const a_redo_pos confirm = ReadMarkedPosition(reader, state, log_format::kRemoteConfirmShift);
  if (scan.recovering) return;

  const unsigned number = (state >> log_format::kRemoteKindShift) + 1;
  const a_co_type type = number <= CO_USER ? static_cast<a_co_type>(number) : CO_UNKNOWN;
  if (type == CO_RESET) scan.back_end().LogSubscription(kNoSysNum, false, false, {});
  if (type == CO_RECEIVED && offset != kNoRedoPos) {
    scan.back_end().LogReceived(offset);
    if (scan.sinfo.match_mode && offset >= scan.sinfo.match_pos) scan.match_found = true;
  }
  scan.back_end().LogRemote(user, type, offset, confirm);
}

void Synchronization(a_readlog_info& scan) {
  scan.connections.Require();
  const a_pub_id publication = scan.reader.RL_ReadSysNum();
  scan.back_end().LogSync(publication, scan.reader.ReadFlag());
}

void GenericOperation(a_readlog_info& scan) {
  RecordReader& reader = scan.reader;
  const uint8_t op = reader.RL_ReadChar();
  if (op >= GOP_LAST) return;
  scan.connections.Require();

  a_generic_op_info info;
  info.op = static_cast<a_generic_op>(op);
  if (op == GOP_QD_SYNC) info.number = reader.RL_ReadLong();
  for (std::string_view& text : info.texts) {
    text = scan.operation.LogOpMemCopy(reader.ReadText(reader.RL_ReadChar()));
  }
  if (op == GOP_CONN_REGISTRATION_STAMP) info.number = reader.RL_ReadLong();
  scan.back_end().LogGenericOp(info);
}

void ScriptVersions(a_readlog_info& scan) {
  RecordReader& reader = scan.reader;
  const uint32_t table_count = reader.RL_ReadLong();
  scan.stream.Expect(table_count * sizeof(a_table_id));
  a_sv_table_list tables;
  while (tables.size() < table_count) tables.push_back(reader.RL_ReadLong());

  an_sv_change_list changes;
  for (uint32_t left = reader.RL_ReadLong(); left > 0; --left) {
    changes.push_back({reader.RL_ReadLong(), ReadScriptVersion(reader), ReadScriptVersion(reader)});
  }
  scan.back_end().LogSyncScriptVersionChange(changes, tables);
}

}  // namespace admintool::replay
