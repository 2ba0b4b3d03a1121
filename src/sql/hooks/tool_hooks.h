// Procedures of the database's users that a tool calls at fixed points of its work. Tool and hook
// exchange named values through the temporary table #hook_dict (docs/hooks.md). These classes keep
// the values and write the SQL; run_hook.h runs it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "sql/hooks/hook_table.h"

namespace admintool {

inline constexpr char kCreateHookDict[] =
    "create table #hook_dict( name varchar(128) not null unique, value varchar(10240) not null )";
inline constexpr char kSelectHookDict[] = "select * from #hook_dict";
inline constexpr char kDropHookDict[] = "drop table #hook_dict";

// A hook that the database has.
struct ProcInDB {
  const a_proc_hook_defn* _def;
  std::string _creator;
};

// One call of a hook. Entries are named with regard to case, and values are cut to 10240 bytes.
class HookCall {
 public:
  HookCall(MSG_CALLBACK err_rtn, MSG_CALLBACK msg_rtn, bool verbose, ProcInDB hook_in_db);

  const char* getHookName() const { return hook_._def->_proc_name; }
  const std::string& getHookOwner() const { return hook_._creator; }

  // A name that begins with that of a group adds a member to it. False for an unknown name.
  bool setInputDictEntry(std::string_view name, std::string_view value);

  // The statements that fill #hook_dict; empty if there is nothing to send.
  std::string getFillDictEntrySql() const;
  std::string getCallSql() const;

  // The entries that are sent, for a tool that fills the table itself. False at the end. The texts
  // are valid until an entry is set.
  bool getFirstNameValuePair(std::string_view& name, std::string_view& value, size_t& pos) const;
  bool getNextNameValuePair(std::string_view& name, std::string_view& value, size_t& pos) const;

  // Takes one row that was read back. An unknown name is reported and gives false. A change to an
  // input is reported too, but taken.
  bool setResultDictEntry(std::string_view name, std::string_view value);
  // How a value is shown in the verbose listing; a tool may keep secrets out of it.
  using ShownValue = std::function<std::string(std::string_view name, std::string_view value)>;
  // Lists the entries read back, under verbosity.
  void doneResults(const ShownValue& shown = nullptr) const;
  // Null if there is no entry of exactly this name.
  const char* getResultDictEntry(std::string_view name) const;

 private:
  struct DictEntry {
    std::string name;
    std::string value;
    int type = 0;
    bool never_set = true;
    bool group_member = false;

    bool is_group() const { return (type & dict_entry::kGroup) != 0 && !group_member; }
    bool is_sent() const { return !never_set || (type & dict_entry::kNoDefault) == 0; }
    void Set(std::string_view text);
  };

  // The number of entries if there is none.
  size_t IndexOf(std::string_view name) const;
  void Trace(uint32_t id, std::string_view text) const;

  MSG_CALLBACK err_rtn_;
  MSG_CALLBACK msg_rtn_;
  bool verbose_;
  ProcInDB hook_;
  std::vector<DictEntry> entries_;
};

// The hooks that one tool finds in a database. Procedures are named without regard to case.
class ToolHookList {
 public:
  ToolHookList(MSG_CALLBACK err_rtn, MSG_CALLBACK msg_rtn, bool verbose, std::string tool_name);

  // The query for the owners and names of the tool's hooks. Only the procedures of users who may
  // manage replication count.
  std::string getHookProbeSql() const;
  // Takes one of its rows. A procedure that is no known hook is reported and ignored.
  void addProbedHook(std::string_view user_name, std::string_view proc_name);
  void finiHookProbe() const;

  bool hookExists(std::string_view hook_name) const { return Find(hook_name) != nullptr; }
  // Null if the database has no such hook.
  std::unique_ptr<HookCall> initHookCall(std::string_view proc_name) const;

 private:
  const ProcInDB* Find(std::string_view proc_name) const;

  MSG_CALLBACK err_rtn_;
  MSG_CALLBACK msg_rtn_;
  bool verbose_;
  std::string tool_name_;
  std::vector<ProcInDB> db_hooks_;
};

}  // namespace admintool
