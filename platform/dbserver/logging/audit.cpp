#include "dbserver/logging/audit.h"

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/store/header.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"
#include "locale/datetime/clock.h"

namespace dbserver {
namespace {

using enum admintool::an_audit_type;

constexpr char kOption[] = "auditing";
constexpr std::string_view kLink = "local";

void WriteEvent(FieldWriter& out, admintool::an_audit_type kind) {
  const admintool::datetime now = admintool::timenow();
  out.Number<uint16_t>(now.year);
  out.Number<uint8_t>(now.month + 1);
  for (const uint8_t field : {now.day, now.hour, now.minute, now.second}) {
    out.Number<uint8_t>(field);
  }
  out.Number<uint32_t>(now.microsecond);
  out.Number<uint16_t>(kind);
}

void WriteText(FieldWriter& out, admintool::an_audit_type kind, std::string_view text) {
  WriteEvent(out, kind);
  out.CountedText<uint16_t>(text);
}

void WriteFlag(FieldWriter& out, admintool::an_audit_type kind, bool flag) {
  WriteEvent(out, kind);
  out.Number<uint8_t>(flag);
}

// `user` is empty for a failure: what was given as a name may be a password in the wrong place.
void WriteLogin(FieldWriter& out, std::string_view user) {
  WriteFlag(out, AUDIT_CONNECTION, !user.empty());
  for (const std::string_view text : {user, /*address=*/std::string_view(), kLink}) {
    out.CountedText<uint16_t>(text);
  }
}

bool IsAudited(Store& store) { return store.log() && store.header().auditing(); }

Result<bool> OptionIsOn(Session& session) {
  return SameName(TRY(session.options().GetFor("PUBLIC", kOption)).value_or(""), "on");
}

// The tools go by a flag in the headers. It follows the option, and so does the server.
Status SetFlag(Store& store, bool on) {
  return store.ChangeHeader([on](Header& header) { header.set_auditing(on); });
}

class Auditor final : public Listener {
 public:
  explicit Auditor(Session& session) : session_(session) {}

  Status AfterSchemaChange(std::string_view statement) override {
    LogRecorder* recorder = LogRecorder::Of(session_);
    const bool was_on = IsAudited(store());
    const bool on = TRY(OptionIsOn(session_));
    if (recorder == nullptr) {
      return on ? Fail(Code::kInvalidOptionSetting, "Auditing needs a transaction log.") : Status();
    }
    if (was_on) {
      recorder->Add(RedoOp::kAudit, [&](FieldWriter& out) {
        const bool sets_public_option = statement.starts_with("SET OPTION \"PUBLIC\".");
        WriteText(out, sets_public_option ? AUDIT_SET_PUB_OPTION : AUDIT_OP_ATTEMPT, statement);
      });
      recorder->Add(RedoOp::kAudit,
                    [](FieldWriter& out) { WriteFlag(out, AUDIT_OP_SUCCESS, true); });
    }
    if (on != was_on) {
      recorder->Add(RedoOp::kAudit,
                    [&](FieldWriter& out) { WriteFlag(out, AUDIT_ENABLE_AUDITING, on); });
      switched_to_ = on;
    }
    return {};
  }

  // If the flag cannot be written now, the next login sees to it.
  void AfterTransaction(bool committed) override {
    if (committed && switched_to_) (void)SetFlag(store(), *switched_to_);
    switched_to_.reset();
  }

 private:
  Store& store() { return session_.transaction().store(); }

  Session& session_;
  std::optional<bool> switched_to_;
};

Status AuditString(ProcedureCall& call) {
  if (!IsAudited(call.session.transaction().store())) return {};
  return LogRecorder::Of(call.session)->AddNow(RedoOp::kAudit, [&](FieldWriter& out) {
    WriteText(out, AUDIT_STRING, call.arguments[0].bytes());
  });
}

}  // namespace

void RegisterAuditing(Registry& registry) {
  registry.AddOption({kOption, "Off", OptionDef::Kind::kSwitch});
  registry.AddListener([](Session& session) { return std::make_unique<Auditor>(session); });
  registry.AddProcedure("qd_audit_string(in string long varchar)", Access::kDbaOnly, AuditString);
}

Status AuditLogin(Session& session) {
  LogRecorder* recorder = LogRecorder::Of(session);
  if (recorder == nullptr) return {};
  const bool on = TRY(OptionIsOn(session));
  if (session.transaction().data().read_only()) {
    return on ? Fail(Code::kReadOnly, "An audited database cannot be used read-only.") : Status();
  }
  TRY(SetFlag(session.transaction().store(), on));
  if (!on) return {};
  return recorder->AddNow(RedoOp::kAudit,
                          [&](FieldWriter& out) { WriteLogin(out, session.user().name); });
}

Status AuditFailedLogin(Store& store) {
  if (!IsAudited(store)) return {};
  std::string records;
  {
    RecordBuilder record(records, RedoOp::kAudit);
    WriteLogin(record, {});
  }
  return store.Append(/*connection_id=*/0, records);
}

}  // namespace dbserver
