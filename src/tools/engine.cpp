#include "tools/engine.h"

#include <atomic>
#include <utility>

#include "base/text/trim.h"
#include "config/connection_strings/connect_string.h"
#include "locale/messages/output.h"
#include "messages/create.h"
#include "messages/sql.h"
#include "sql/server_messages.h"
#include "tools/settings.h"

namespace admintool {
namespace {

constexpr size_t kMaxServerStem = 39;
constexpr uint16_t kLeastPageSizeForCache = 2048;

std::atomic<MSG_CALLBACK> MsgRtnPtr = nullptr;

void DeliverMessage(SQLCA& /*ca*/, const std::string& text) {
  if (const MSG_CALLBACK msgrtn = MsgRtnPtr) msgrtn(text.c_str());
}

std::string DefaultStartLine(std::string password, uint16_t pgsize) {
  if (password.find_first_of(kWhiteSpace) != std::string::npos) password = '"' + password + '"';
  return "ruvez16 -gp " + std::to_string(pgsize) + " -gu utility_db  -gd all  -gk all  -su " +
         password + "  -x none " + (pgsize >= kLeastPageSizeForCache ? " -c 10M" : "");
}

}  // namespace

an_engine::~an_engine() {
  if (connected_) MsgRtnPtr = nullptr;
}

bool an_engine::Init() {
  if (connection_.Init()) return true;
  MessageByID(errorrtn_, msg::kClientLibraryNotStarted);
  return false;
}

bool an_engine::Connect(ZString connect_string) {
  if (connected_ || !Init()) return false;
  if (!connection_.Connect(connect_string)) {
    GetError();
    return false;
  }
  MsgRtnPtr = msgrtn_;
  connection_.OnMessage(ForwardServerMessage<DeliverMessage>);
  connected_ = true;
  return true;
}

bool an_engine::Disconnect() {
  MsgRtnPtr = nullptr;
  if (connected_) connected_ = connection_.Disconnect().failed();
  return !connected_;
}

bool an_engine::SendStmt(ZString stmt, bool display_error) {
  if (!connected_) return false;
  const sql::Status status = connection_.Execute(stmt);
  if (display_error) GetError();
  return !status.failed();
}

bool an_engine::FetchUint32(ZString sql, uint32_t& res, bool display_error) {
  if (!connected_) return false;
  uint32_t value = 0;
  sql::Cursor rows = connection_.Open({.name = "CURS"}, sql);
  rows.Next(value);
  const bool clean = !rows.status().failed() && rows.Close().clean();
  if (display_error) GetError();
  if (clean) res = value;
  return clean;
}

void an_engine::GetError() {
  an_sql_code& code = connection_.ca().sqlcode;
  if (code == SQLC_OK) return;
  const bool not_implemented = code == SQLC_NOT_IMPLEMENTED;
  if (std::exchange(not_implemented_displayed_, not_implemented) && not_implemented) return;
  if (code == SQLC_TERMINATED_BY_USER) code = SQLC_INTERRUPTED;
  if (code == SQLC_INTERRUPTED) return;

  const std::string text = connection_.status().message();
  if (code < 0) {
    MessageByID(errorrtn_, msg::kServerError, code, text);
  } else {
    MessageByID(errorrtn_, msg::kServerWarning, text);
  }
}

std::string an_engine::GenerateConnectString(std::string_view name, const char* startline,
                                             uint16_t pgsize) {
  const std::string password = UtilityPassword();
  std::string text = "UID=DBA";
  BuildConnectStringAppend(text, "PWD", password);
  text += ";AUTOSTOP=yes;DBN=utility_db";
  BuildConnectStringAppend(text, "ENG", std::string(name.substr(0, kMaxServerStem)) + "_engine");
  BuildConnectStringAppend(text, "START",
                           startline != nullptr ? startline : DefaultStartLine(password, pgsize));
  return text;
}

}  // namespace admintool
