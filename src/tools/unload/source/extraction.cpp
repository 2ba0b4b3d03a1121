/*
 * Prepares the source for handing a database to one subscriber. FindSubscriber looks up the user
 * id and stores it in `ui.subscriber`. CallBeginHook and CheckPublisherAddress read it there and
 * fall back to 0, so it has to run before them. StartSubscriptions goes by the name instead.
 */
#include "tools/unload/source/extraction.h"

#include "messages/unload.h"
#include "report/exported.h"
#include "sql/hooks/run_hook.h"
#include "sql/quoting.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

std::string SubscriberName(an_unload_info& ui) {
  return FromOsCharset(ui, TextOrEmpty(ui.uinfo.subscriber_username));
}

}  // namespace

bool FindSubscriber(an_unload_info& ui) {
  const Value id = SelectValue(*ui.cs, "select user_id from SYS.SYSUSERPERM where user_name = " +
                                           QuoteLiteral(SubscriberName(ui)));
  // A null name is looked up as an empty one, and refused here whatever the query found.
  if (!id || ui.uinfo.subscriber_username == nullptr) {
    MessageByID(ui.uinfo.errorrtn, msg::kNotARemoteUser, TextOrEmpty(ui.uinfo.subscriber_username));
    return false;
  }
  ui.subscriber = Number(id);
  return true;
}

void CallBeginHook(an_unload_info& ui) {
  constexpr char kEntry[] = "extracted_db_global_id";
  a_cursor_state& cs = *ui.cs;
  ToolHookList tool_hooks(ui.uinfo.errorrtn, ui.uinfo.msgrtn, ui.detailed(), "zadiravo");
  Require(cs, ProbeHooks(cs.connection, tool_hooks));

  // An id of 104 goes to the hook as the text "104", and the hook's result replaces it. With no
  // hook call or no result, "104" stands. The variable is set in each case.
  std::string extracted_db_global_id = std::to_string(ui.subscriber.value_or(0));
  if (const auto call = tool_hooks.initHookCall("sp_hook_zadiravo_begin")) {
    call->setInputDictEntry(kEntry, extracted_db_global_id);
    Require(cs, RunHook(cs.connection, *call));
    if (const char* result = call->getResultDictEntry(kEntry)) extracted_db_global_id = result;
    DoCommit(cs);
  }
  SetVariable(cs, "@global_db_id", extracted_db_global_id);
}

// Joins the publisher with the subscriber's remote type. If either is lacking there are no rows,
// which fails as well. For an empty address the message names the type.
bool CheckPublisherAddress(an_unload_info& ui) {
  const std::string query = StringFormat(
      "select p.user_name, t.type_name, t.publisher_address"
      " from SYS.SYSUSERPERM p, SYS.SYSREMOTETYPE t, SYS.SYSREMOTEUSER r"
      " where p.publishauth = 'Y' and r.type_id = t.type_id and r.user_id = %u",
      ui.subscriber.value_or(0));
  const std::vector<Row> links = SelectRows(*ui.cs, query, C_REMOTE);
  if (links.empty()) MessageByID(ui.uinfo.errorrtn, msg::kNoPublisher);
  for (const Row& link : links) {
    const Value &type_name = link[1], &address = link[2];
    if (!Text(address).empty()) continue;
    UIMessageByID(ui, ui.uinfo.errorrtn, msg::kUnloadNoPublisherAddress, Text(type_name));
    return false;
  }
  return !links.empty();
}

void StartSubscriptions(an_unload_info& ui) {
  ExecImmediate(*ui.cs, "REMOTE RESET " + QuoteIdentifier(SubscriberName(ui)));
  // The reset lasts only once it is committed.
  DoCommit(*ui.cs);
}

}  // namespace admintool::unload
