#include "esqlprep/codegen/connections.h"

#include <sqldef.h>

#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/sqlda.h"
#include "esqlprep/codegen/statement.h"

namespace admintool::esqlprep {
namespace {

constexpr int kUserNotValidated = 0;

void WriteCallWithText(Generator& g, const a_string& call, const a_string_spec& operand) {
  CallSuffix suffix;
  const std::string_view text = stringref(g, operand, &suffix);
  WriteCall(g, call, *suffix, text);
}

}  // namespace

void pp_connect(Generator& g, const ConnectOperands& operands) {
  CallSuffix suffix;
  const std::string_view user = stringref(g, operands.user, &suffix);
  const std::string_view database = stringref(g, operands.database, &suffix);
  const std::string_view name = stringref(g, operands.name, &suffix);
  const std::string_view engine = stringref(g, operands.engine, &suffix);
  const std::string_view password = stringref(g, operands.password, &suffix);
  WriteCall(g, code::kConnect, *suffix, user, password, engine, name, database);
}

void pp_connect_string(Generator& g, const a_string_spec& parameters) {
  WriteCallWithText(g, code::kConnectString, parameters);
}

void pp_setconnect(Generator& g, const a_string_spec& name) {
  WriteCallWithText(g, code::kSetConnection, name);
}

void pp_disconnect(Generator& g, const a_string_spec& name) {
  WriteCallWithText(g, code::kDisconnect, name);
}

void pp_setoption(Generator& g, bool temporary, const OwnedName& option,
                  const a_string_spec& value) {
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda_string(g, value);
  const std::string_view owner = stringref(g, option.userid);
  g.output.emitcodeln(code::kSetOption, temporary, owner, stringref(g, option.name), sqlda);
  CloseBlock(g);
}

void pp_getoption(Generator& g, const OwnedName& option, const a_using_info& output) {
  OpenBlock(g);
  const std::string_view sqlda = pp_init_sqlda(g, Direction::kOutput, output);
  const std::string_view owner = stringref(g, option.userid);
  g.output.emitcodeln(code::kGetOption, kUserNotValidated, owner, stringref(g, option.name), sqlda);
  CloseBlock(g, Rows::kSought);
}

void pa_transaction_stmt(Generator& g, TransactionEnd end) {
  WriteCall(g, end == TransactionEnd::kRollback ? code::kRollback : code::kCommit,
            end == TransactionEnd::kPrepareToCommit ? SQL_PREPARE_TO_COMMIT : 0);
}

}  // namespace admintool::esqlprep
