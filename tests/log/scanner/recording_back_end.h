// A back-end that writes down what the scanner tells it, as one line of text for each call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "log/scanner/log_interface.h"
#include "log/scanner/reciprocal.h"

namespace admintool::test {

// The operations of a transaction also go into its store, and come out of it as the lines
// "out <commit position> <operation>". All others begin with "call".
class RecordingBackEnd : public a_log_interface {
 public:
  // print gets each line with its prefix and without a line end; line breaks inside a value are
  // passed on as they are.
  explicit RecordingBackEnd(std::function<void(const std::string&)> print)
      : print_(std::move(print)) {}

  // The call whose line begins like this leaves the exit frame with kScanOutputFailed.
  std::string failing_call;
  // Whether LogWantsRowValues says no, and whether the calls about each row are written down too,
  // with their positions.
  bool skips_values = false;
  // Adds lines for operation positions, value queries, undo adjustments and inserts; updates and
  // deletes get no extra line.
  bool notes_rows = false;

  bool LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
               const UTCollation* collation) override;
  void LogFini() override;
  // The callbacks that return Note's result never answer false; a test that wants a failure sets
  // failing_call.
  bool LogScanStart(a_redo_pos start) override { return Note("ScanStart", start); }
  bool LogScanStop(a_redo_pos pos, bool flush, bool unfinished) override {
    return Note("ScanStop", pos, flush, unfinished);
  }
  bool LogScanReset(SyncArticleSource* /*source*/) override { return Note("ScanReset"); }
  void LogStartup(a_start_info& /*start*/) override { Note("Startup"); }
  void LogStatistic(uint16_t stat, uint16_t version) override { Note("Statistic", stat, version); }
  void LogSetMoveTo(bool on) override { Note("SetMoveTo", on); }
  void LogSetDate(a_date date) override { Note("SetDate", date); }
  void LogCheckpoint(std::string_view date, a_date /*time*/, a_redo_pos pos, bool lazy,
                     bool finish) override {
    Note("Checkpoint", date, pos, lazy, finish);
  }

  // Null before the first LogSetConnection and after LogRelease, else the current store, which
  // LogSetConnection later checks against.
  void* LogGetConnection() override { return store_; }
  void LogSetConnection(a_connection_id id, VStore* store, void* data) override;
  void LogConnect(std::string_view time, const a_log_value& user) override {
    Note("Connect", time, user);
  }
  void LogRelease(bool selected, a_redo_pos pos) override;

  void LogBeginTransaction(bool conn) override { Note("BeginTransaction", conn); }
  void LogContTransaction(const a_log_value& user, a_redo_pos pos) override {
    Note("ContTransaction", user, pos);
  }
  void LogCommit(a_redo_pos pos) override;
  // Stored like an operation, so it shows only if LogEndTransaction puts the transaction out.
  void LogRollback() override { Store("Rollback"); }
  void LogEndTransaction(a_transaction_end action, a_redo_pos end, bool keep_offset) override;

  void LogSetOperationPos(a_redo_pos pos) override {
    if (notes_rows) Note("OperationPos", pos);
  }
  bool LogWantsRowValues() override {
    if (notes_rows) Note("WantsRowValues");
    return !skips_values;
  }
  // With notes_rows, a selected insert at 500 gives "call Insert 1 500" at once and its row later,
  // as an "out" line.
  void LogInsert(bool selected, a_redo_pos pos) override {
    if (notes_rows) Note("Insert", selected, pos);
    Row("Insert");
  }
  void LogUpdate(bool move, a_filter_type filter, bool selected, a_redo_pos pos) override;
  void LogDelete(bool /*selected*/, a_redo_pos /*pos*/) override { Row("Delete"); }
  void LogUndo(uint32_t count) override;
  void LogAdjustUndo(uint32_t count) override;

  // These marks go into the store to keep their place between the rows that they enclose.
  void LogTriggerBegin() override { Store("TriggerBegin"); }
  void LogTriggerEnd() override { Store("TriggerEnd"); }
  void LogResolveBegin() override { Store("ResolveBegin"); }
  void LogResolveEnd() override { Store("ResolveEnd"); }
  void LogReplicateCallBegin(const a_log_proc& procedure, bool selected, a_redo_pos pos) override;
  void LogReplicateCallEnd() override { Store("CallEnd"); }
  void LogBeginLoadTable(const a_log_value& text) override { Store("BeginLoadTable", text); }
  void LogEndLoadTable() override { Store("EndLoadTable"); }

  void LogText(bool local, bool remote, bool hidden, const a_log_value& user,
               const a_log_value& text) override {
    Store("Text", local, remote, hidden, user, text);
  }
  void LogTextNoCommit(const a_log_value& text) override { Store("TextNoCommit", text); }
  void LogInstallClass(const a_log_value& jar, const a_log_value& code, const a_log_value& user,
                       bool update) override {
    Store("InstallClass", jar, code, user, update);
  }
  void LogAudit(std::string_view text, bool in_connection) override;
  // Shows three texts whatever the operation, so the fields of the line keep their places.
  void LogGenericOp(const a_generic_op_info& info) override {
    Store("GenericOp", info.op, info.texts[0], info.texts[1], info.texts[2], info.number);
  }

  void LogFilterUser(a_user_id user) override { Store("FilterUser", user); }
  void LogSubscriptionUser(a_user_id user) override { Store("SubscriptionUser", user); }
  void LogSubscription(a_pub_id publication, bool insert, bool del,
                       const a_log_value& value) override {
    Store("Subscription", publication, insert, del, value);
  }
  void LogPassthroughUser(a_user_id user) override { Store("PassthroughUser", user); }
  void LogPassthroughSubscription(a_pub_id publication, const a_log_value& value) override {
    Store("PassthroughSubscription", publication, value);
  }
  void LogReceived(a_redo_pos pos) override { Store("Received", pos); }
  void LogRemote(a_user_id user, a_co_type type, a_redo_pos offset, a_redo_pos confirm) override {
    Store("Remote", user, type, static_cast<int64_t>(offset), static_cast<int64_t>(confirm));
  }

  // Takes its place among the stored operations, whereas the two calls below are printed at once.
  void LogSync(a_pub_id publication, bool enable) override { Store("Sync", publication, enable); }
  void LogSyncScriptVersionChange(const an_sv_change_list& changes,
                                  const a_sv_table_list& tables) override;
  void LogSyncTableDefinition(a_log_table& table) override;

 private:
  static std::string Show(std::string_view text) { return std::string(text); }
  static std::string Show(const a_log_value& value);
  // Also takes flags and enumerators, by conversion: true becomes 1.
  static std::string Show(int64_t number) { return std::to_string(number); }
  // Not static, as it reads long values from store_, which must therefore be set.
  std::string Show(const a_val_list& list) const;

  // Adds the arguments in order, each after a blank: Note("ScanStop", 40, true, false) prints
  // "call ScanStop 40 1 0". The result is true so that a callback can return it directly.
  template <typename... Args>
  bool Note(std::string line, const Args&... args) {
    ((line += " " + Show(args)), ...);
    Print(line);
    return true;
  }

  // Builds the same kind of line as Note but leaves it in the store, so it can be used only while
  // a connection is set.
  template <typename... Args>
  void Store(std::string line, const Args&... args) {
    ((line += " " + Show(args)), ...);
    Append(line);
  }

  void Print(const std::string& line);
  void Append(const std::string& line);
  // Takes the table and its values from operation_, which the scanner must have filled for this
  // row.
  void Row(const std::string& name);
  int Output(const a_output_data& piece);

  std::function<void(const std::string&)> print_;
  // Borrowed from the caller of LogInit, null until then.
  a_log_operation* operation_ = nullptr;
  // Borrowed; LogRelease drops the pointer without touching the store.
  VStore* store_ = nullptr;
  // Holds this, so the object must stay at its address once LogInit has run.
  a_output_func output_;
  // Text of an entry whose last piece has yet to come. The stores and the reciprocal handle share
  // it, as both are given output_.
  std::string entry_;
  ReciprocalHandle reciprocal_;
};

}  // namespace admintool::test
