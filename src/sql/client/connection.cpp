/*
 * Wraps the client library's calls on one communication area. Each call leaves its outcome in that
 * area, so the methods that return a Status read it at once, before another call replaces it. An
 * area of the object's own goes through Init, Connect, the statements and Fini in that order.
 * SelectWith and GetOption share ReadRow, which fetches one row and repeats the call when values
 * were cut.
 */
#include "sql/client/connection.h"

#include <utility>

#include "report/client_id.h"

namespace admintool::sql {
namespace {

constexpr size_t kSingleRowStringRoom = size_t{32} * 1024;
constexpr int kCharsetLabelSize = 51;

}  // namespace

Connection::~Connection() {
  if (ca_ == &own_) Fini();
}

bool Connection::Init() {
  if (started_) return true;
  db_verify_version_16();
  // After a failure `started_` stays false, so Fini does nothing and Init can be tried again.
  if (db_init(ca_) == 0) return false;
  started_ = true;
  db_interface_option(ca_, DB_OPTION_CLIENT_ID, dezudid_client_id);
  return true;
}

void Connection::Fini() {
  // The flag is cleared as it is read, so the destructor does nothing after an explicit Fini.
  if (std::exchange(started_, false)) db_fini(ca_);
}

Status Connection::Connect(ZString parameters) {
  db_string_connect(ca_, parameters.c_str());
  return status();
}

Status Connection::Disconnect(ZString parameters) {
  db_string_disconnect(ca_, parameters.c_str());
  return status();
}

Status Connection::MakeCurrent(ZString connection_name) {
  dbpp_setconnect(ca_, connection_name.c_str());
  return status();
}

void Connection::OnMessage(SQL_MESSAGE_CALLBACK callback) {
  db_register_a_callback(ca_, DB_CALLBACK_SERVER_MESSAGE, callback);
}

bool Connection::Cancel() { return db_cancel_request(ca_) != 0; }

std::string Connection::Charset() {
  char label[kCharsetLabelSize];
  return db_get_property(ca_, DB_PROPERTY_CHAR_CHARSET, label, sizeof label) != 0 ? label : "";
}

Status Connection::SetCharset(ZString label) {
  db_change_char_charset(ca_, label.c_str());
  return status();
}

Status Connection::SetNCharCharset(ZString label) {
  db_change_nchar_charset(ca_, label.c_str());
  return status();
}

Status Connection::Commit() {
  dbpp_commit(ca_, 0);
  return status();
}

Status Connection::Rollback() {
  dbpp_rollback(ca_, 0);
  return status();
}

Status Connection::SetTemporaryOption(ZString name, Input value, const char* user) {
  return SetOption(/*temporary=*/true, user, name, value);
}

Status Connection::SetOption(const char* user, ZString name, Input value) {
  return SetOption(/*temporary=*/false, user, name, value);
}

Status Connection::SetOption(bool temporary, const char* user, ZString name, Input value) {
  // The descriptor from Bind is a temporary that lives to the end of this statement, and so
  // through the call.
  dbpp_setoption(ca_, temporary, user, name.c_str(), Bind({value}).get());
  return status();
}

Status Connection::GetOption(const char* user, ZString name, Output value) {
  return ReadRow({&value, 1}, [&](SQLDA* output) {
    dbpp_getoption(ca_, user != nullptr, user, name.c_str(), output);
  });
}

Status Connection::ExecuteWith(ZString sql, const Descriptor& input, Descriptor* output) {
  if (input.size() == 0 && output == nullptr) {
    dbpp_execute_imm(ca_, sql.c_str(), 0);
  } else {
    dbpp_prepare_exec_drop(ca_, sql.c_str(), input.get(), output ? output->get() : nullptr);
  }
  return status();
}

Status Connection::SelectWith(Outputs outputs, ZString sql, const Descriptor& input) {
  return ReadRow(outputs, [&](SQLDA* output) {
    dbpp_prepare_exec_drop(ca_, sql.c_str(), input.get(), output);
  });
}

Status Connection::ReadRow(Outputs outputs, FunctionRef<void(SQLDA* output)> call) {
  RowBuffer row;
  SQLDA* buffers = row.Prepare(outputs, kSingleRowStringRoom);
  do {
    // Strings start with room for 32768 bytes. One of 40000 is cut, its buffer grows and the call
    // is made again, so a CALL with side effects has them twice. `buffers` is not fetched anew, so
    // growing must leave the SQLDA where it is.
    call(buffers);
  } while (code() == SQLC_TRUNCATED && row.GrowForCutValues());
  Status outcome = status();
  if (outcome.has_row()) row.Deliver(outputs);
  return outcome;
}

Status Connection::Backup(int operation, int32_t file, uint32_t page, Descriptor* output) {
  db_backup(ca_, operation, file, page, output != nullptr ? output->get() : nullptr);
  return status();
}

Status Connection::DeleteFile(ZString path) {
  db_delete_file(ca_, path.c_str());
  return status();
}

}  // namespace admintool::sql
