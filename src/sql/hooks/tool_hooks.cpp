#include "sql/hooks/tool_hooks.h"

#include <algorithm>
#include <utility>

#include "base/text/ascii.h"
#include "locale/messages/output.h"
#include "messages/sql.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

// As wide as the columns of #hook_dict.
constexpr size_t kMaxNameLength = 128;
constexpr size_t kMaxValueLength = 10240;

// The numbers by which a callback can tell the lines of the verbose output apart.
constexpr uint32_t kFillLineId = 13960;
constexpr uint32_t kCallLineId = 13961;
constexpr uint32_t kResultLineId = 13962;
constexpr uint32_t kHookLineId = 13963;

void SendLine(MSG_CALLBACK callback, uint32_t id, std::string_view text) {
  SetLastMessageId(id);
  Message(callback, "%1!s!", text);
}

}  // namespace

void HookCall::DictEntry::Set(std::string_view text) {
  value = text.substr(0, kMaxValueLength);
  never_set = false;
}

HookCall::HookCall(MSG_CALLBACK err_rtn, MSG_CALLBACK msg_rtn, bool verbose, ProcInDB hook_in_db)
    : err_rtn_(err_rtn), msg_rtn_(msg_rtn), verbose_(verbose), hook_(std::move(hook_in_db)) {
  for (const a_dict_entry_defn& definition : hook_._def->_dict_entry_defs) {
    if (definition._name == nullptr) break;
    entries_.push_back({definition._name, {}, definition._type});
    if (definition._default_val != nullptr) entries_.back().Set(definition._default_val);
  }
}

size_t HookCall::IndexOf(std::string_view name) const {
  return std::ranges::find(entries_, name, &DictEntry::name) - entries_.begin();
}

void HookCall::Trace(uint32_t id, std::string_view text) const {
  if (verbose_) SendLine(msg_rtn_, id, text);
}

bool HookCall::setInputDictEntry(std::string_view name, std::string_view value) {
  name = name.substr(0, kMaxNameLength);
  const size_t index = IndexOf(name);
  if (index == entries_.size()) {
    const auto group = std::find_if(entries_.rbegin(), entries_.rend(), [&](const auto& entry) {
      return entry.is_group() && name.starts_with(entry.name);
    });
    if (group == entries_.rend()) return false;
    entries_.push_back({std::string(name), {}, group->type, true, /*group_member=*/true});
  }
  entries_[index].Set(value);
  return true;
}

std::string HookCall::getFillDictEntrySql() const {
  std::string sql;
  for (const DictEntry& entry : entries_) {
    if (!entry.is_sent()) continue;
    const std::string insert = "insert into #hook_dict values( " + QuoteLiteral(entry.name) + ',' +
                               QuoteLiteral(entry.value) + " ); ";
    Trace(kFillLineId, insert);
    sql += insert;
  }
  return sql;
}

std::string HookCall::getCallSql() const {
  std::string sql = "execute " + QuoteIdentifier(getHookOwner()) + '.' + getHookName();
  Trace(kCallLineId, sql);
  return sql;
}

bool HookCall::getFirstNameValuePair(std::string_view& name, std::string_view& value,
                                     size_t& pos) const {
  pos = 0;
  return getNextNameValuePair(name, value, pos);
}

bool HookCall::getNextNameValuePair(std::string_view& name, std::string_view& value,
                                    size_t& pos) const {
  while (pos < entries_.size()) {
    const DictEntry& entry = entries_[pos++];
    if (!entry.is_sent()) continue;
    name = entry.name;
    value = entry.value;
    return true;
  }
  return false;
}

bool HookCall::setResultDictEntry(std::string_view name, std::string_view value) {
  const size_t index = IndexOf(name);
  if (index == entries_.size()) {
    MessageByID(err_rtn_, msg::kHookUnknownEntry, name);
    return false;
  }
  DictEntry& entry = entries_[index];
  if ((entry.type & dict_entry::kOutput) == 0 && entry.value != value) {
    MessageByID(msg_rtn_, msg::kHookChangedInput, name);
  }
  entry.Set(value);
  return true;
}

void HookCall::doneResults(const ShownValue& shown) const {
  if (!verbose_) return;
  for (const DictEntry& entry : entries_) {
    if (entry.is_group()) continue;
    const std::string value = shown ? shown(entry.name, entry.value) : entry.value;
    Trace(kResultLineId, entry.name + " = '" + value + '\'');
  }
}

const char* HookCall::getResultDictEntry(std::string_view name) const {
  const size_t index = IndexOf(name);
  return index < entries_.size() ? entries_[index].value.c_str() : nullptr;
}

ToolHookList::ToolHookList(MSG_CALLBACK err_rtn, MSG_CALLBACK msg_rtn, bool verbose,
                           std::string tool_name)
    : err_rtn_(err_rtn), msg_rtn_(msg_rtn), verbose_(verbose), tool_name_(std::move(tool_name)) {}

std::string ToolHookList::getHookProbeSql() const {
  return "SELECT su.user_name, proc_name FROM sys.sysprocedure sp JOIN sys.sysuser su"
         " ON sp.creator = su.user_id WHERE  1 = ( IF su.user_type in (12,13,14) THEN"
         " IF EXISTS( SELECT * FROM sp_displayroles( su.user_name, 'expand_down')"
         " WHERE role_name = 'MANAGE REPLICATION' AND grant_type != 'ADMIN ONLY') THEN 1 ENDIF"
         " ENDIF)AND lcase( sp.proc_name ) like " +
         QuoteLiteral("sp_hook_" + tool_name_ + '%') + ' ';
}

void ToolHookList::addProbedHook(std::string_view user_name, std::string_view proc_name) {
  const auto known = std::ranges::find_if(tool_hooks, [&](const a_proc_hook_defn& hook) {
    return EqualsIgnoreCase(hook._proc_name, proc_name);
  });
  if (known != tool_hooks.end()) {
    db_hooks_.push_back({&*known, std::string(user_name)});
  } else {
    MessageByID(msg_rtn_, msg::kHookUnknown, proc_name);
  }
}

void ToolHookList::finiHookProbe() const {
  if (!verbose_ || db_hooks_.empty()) return;
  MessageByID(msg_rtn_, msg::kHooksFound);
  for (const ProcInDB& hook : db_hooks_) SendLine(msg_rtn_, kHookLineId, hook._def->_proc_name);
}

const ProcInDB* ToolHookList::Find(std::string_view proc_name) const {
  for (const ProcInDB& hook : db_hooks_) {
    if (EqualsIgnoreCase(hook._def->_proc_name, proc_name)) return &hook;
  }
  return nullptr;
}

std::unique_ptr<HookCall> ToolHookList::initHookCall(std::string_view proc_name) const {
  const ProcInDB* hook = Find(proc_name);
  if (hook == nullptr) return nullptr;
  return std::make_unique<HookCall>(err_rtn_, msg_rtn_, verbose_, *hook);
}

}  // namespace admintool
