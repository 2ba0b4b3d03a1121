// The statements about a connection as a whole: making and ending it, its options, its transaction.
#pragma once

#include "esqlprep/codegen/generator.h"

namespace admintool::esqlprep {

struct ConnectOperands {
  a_string_spec engine;
  a_string_spec database;
  a_string_spec name;
  a_string_spec user;
  a_string_spec password;
};
void pp_connect(Generator& g, const ConnectOperands& operands);
void pp_connect_string(Generator& g, const a_string_spec& parameters);
void pp_setconnect(Generator& g, const a_string_spec& name);
void pp_disconnect(Generator& g, const a_string_spec& name);

void pp_setoption(Generator& g, bool temporary, const OwnedName& option,
                  const a_string_spec& value);
void pp_getoption(Generator& g, const OwnedName& option, const a_using_info& output);

enum class TransactionEnd { kCommit, kRollback, kPrepareToCommit };
void pa_transaction_stmt(Generator& g, TransactionEnd end);

}  // namespace admintool::esqlprep
