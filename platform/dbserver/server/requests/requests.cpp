#include "dbserver/server/requests/requests.h"

#include <algorithm>

#include "dbserver/backup/backup.h"
#include "dbserver/engine/session.h"
#include "locale/charset/info/charset_info.h"

namespace dbserver {

using dbwire::Request;

Status Requests::Serve(admintool::ByteView frame) {
  in_ = ByteReader(frame);
  const auto request = static_cast<Request>(in_.Read<uint8_t>());
  Transaction& transaction = connection_.transaction();
  transaction.BeginRequest({connection_.process(), in_.Read<uint32_t>()});
  MoveCursors();
  if (request != Request::kFetch) block_.rows = nullptr;

  Status status = ReportLoss(request);
  if (status.ok()) status = Dispatch(request);
  if (!status.ok() && transaction.lost() && request != Request::kBackupAhead) {
    status = ReportLoss(Request::kExecute);
  }
  transaction.EndRequest();
  return in_.ok() ? status : Parsed();
}

// A transaction that was undone unasked fails one request, unless the client rolls back anyway.
// Tidying up goes ahead, since callers do not look at how that ends.
Status Requests::ReportLoss(Request request) {
  const std::optional<SqlError> loss = connection_.transaction().lost();
  if (!loss || request == Request::kRollback || request == Request::kClose ||
      request == Request::kDrop) {
    return {};
  }
  if (request == Request::kBackupAhead) return *loss;  // which the client does not pass on
  TRY(session_.Rollback());
  return *loss;
}

Status Requests::Parsed() const {
  if (in_.ok() && in_.at_end()) return {};
  return Fail(Code::kProtocol, "The client's request cannot be understood.");
}

Status Requests::Dispatch(Request request) {
  switch (request) {
    case Request::kCommit:
      TRY(Parsed());
      return session_.Commit();
    case Request::kCheckCommit:
      return CheckCommit();
    case Request::kRollback:
      TRY(Parsed());
      return session_.Rollback();
    case Request::kSetOption:
      return SetOption();
    case Request::kGetOption:
      return GetOption();
    case Request::kSetCharset:
      return SetCharset();
    case Request::kConvert:
      return Convert();
    case Request::kExecuteText:
      return ExecuteText();
    case Request::kPrepare:
      return Prepare();
    case Request::kDescribe:
      return Describe();
    case Request::kExecute:
      return Execute();
    case Request::kDrop:
      return Drop();
    case Request::kDeclare: {
      const std::string name = ReadName();
      const auto statement = in_.Read<uint16_t>();
      TRY(Parsed());
      return Declare(name, statement);
    }
    case Request::kOpen:
      return Open();
    case Request::kFetch:
      return Fetch();
    case Request::kFetchIntoVariable:
      return FetchIntoVariable();
    case Request::kOutputIntoVariable:
      return OutputIntoVariable();
    case Request::kGetData:
      return GetData();
    case Request::kPut:
      return Put();
    case Request::kUpdate:
      return Update();
    case Request::kDelete:
      return Delete();
    case Request::kExplain:
      return Explain();
    case Request::kResume:
      return Resume();
    case Request::kClose:
      return Close();
    case Request::kBackup:
    case Request::kBackupAhead:
      return Backup();
    case Request::kDeleteFile: {
      const std::string name = ReadName();
      TRY(Parsed());
      return DeleteOldLog(connection_, connection_.FilePath(name));
    }
    default:
      in_.Fail();
      return Parsed();
  }
}

Result<size_t> Requests::CheckRows(int32_t rows) const {
  if (rows >= 1 && inputs_.size() % rows == 0) return rows;
  return Fail(Code::kDescriptorTooSmall, "The descriptor does not hold ", rows, " rows.");
}

Status Requests::Answer(const Outcome& outcome, std::span<const Target> targets) {
  result_.code = outcome.code;
  result_.row_count = outcome.row_count;
  const bool has_variable =
      std::ranges::any_of(targets, [](const Target& target) { return target.type == DT_VARIABLE; });
  outputs_for_variables_ = has_variable ? outcome.outputs : Row();
  return values_.WriteRow(result_.body(), outcome.outputs, targets).status();
}

Status Requests::CheckCommit() {
  TRY(Parsed());
  const auto violation = TRY(session_.session().references().FindViolation());
  return violation ? violation->ToFailure() : Status();
}

Status Requests::SetOption() {
  const bool temporary = dbwire::ReadFlag(in_);
  const std::string user = ReadName();
  const std::string name = ReadName();
  TRY(values_.ReadInputs(in_, inputs_));
  TRY(Parsed());
  std::optional<std::string> value;
  if (!inputs_.empty() && !inputs_.front().is_null()) {
    value = TRY(session_.Convert(inputs_.front(), Domain::kLongVarchar)).bytes();
  }
  return session_.SetOption(temporary, user, name, value);
}

Status Requests::GetOption() {
  const std::string user = ReadName();
  const std::string name = ReadName();
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  const std::optional<std::string> value = TRY(session_.GetOption(user, name));
  if (!value) return Answer({.code = Code::kNotFound}, targets);
  return Answer({.outputs = {Value::Text(*value)}}, targets);
}

Status Requests::SetCharset() {
  const bool national = dbwire::ReadFlag(in_);
  const std::string label = ReadName();
  TRY(Parsed());
  TRY(connection_.charsets().Set(national, label));
  for (auto& [name, cursor] : cursors_) cursor.long_value.reset();
  dbwire::WriteText(result_.body(), connection_.charsets().Of(false)->orv_label());
  return {};
}

Status Requests::Convert() {
  TRY(values_.ReadInputs(in_, inputs_));
  const std::vector<Target> targets = ReadTargets(in_);
  TRY(Parsed());
  return Answer({.outputs = inputs_}, targets);
}

Status Requests::Backup() {
  BackupRequest request{in_.Read<int32_t>(), in_.Read<int32_t>(), in_.Read<uint32_t>()};
  const std::vector<Target> targets = ReadTargets(in_);
  const bool asks_ahead = !in_.at_end();
  if (asks_ahead) request.ahead = in_.Read<uint32_t>();
  TRY(Parsed());
  if (!targets.empty()) request.room = targets.front().room;

  const BackupAnswer answer =
      TRY(ServeBackup(connection_, request, [&](size_t size) { return result_.Room(size); }));
  result_.code = answer.code;
  result_.message = connection_.ToClient(connection_.FileNameAsText(answer.file_name));
  for (const int32_t number : answer.numbers) result_.body().Write(number);
  dbwire::WriteFlag(result_.body(), answer.marked);
  TRY(values_.WriteRow(result_.body(), answer.values, targets));
  return asks_ahead ? WritePagesAhead(answer, targets) : Status();
}

// Each page is a row of its own. Where the targets take its bytes as they are, which is what a
// scan's are for, they go out from where they were read, each behind the head of its row.
Status Requests::WritePagesAhead(const BackupAnswer& answer, std::span<const Target> targets) {
  const size_t count = answer.ahead.empty() ? 0 : answer.ahead.size() / answer.page_size;
  result_.body().Write(static_cast<uint32_t>(count));
  if (count == 0) return {};
  const std::optional<std::string> head = BinaryRowHead(answer.page_size, targets);
  if (head) page_head_ = *head;
  for (size_t n = 0; n < count; ++n) {
    const admintool::ByteView page = answer.ahead.subspan(n * answer.page_size, answer.page_size);
    if (head) {
      result_.Attach(admintool::AsBytes(page_head_));
      result_.Attach(page);
      continue;
    }
    const Value value = Value::Bytes(std::string(admintool::AsText(page)), Domain::kLongBinary);
    TRY(values_.WriteRow(result_.body(), std::span(&value, 1), targets));
  }
  return {};
}

}  // namespace dbserver
