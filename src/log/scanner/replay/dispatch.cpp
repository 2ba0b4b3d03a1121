#include "log/scanner/replay/dispatch.h"

#include <iterator>

#include "log/scanner/replay/handlers.h"

namespace admintool {
namespace {

void Nothing(a_readlog_info& /*scan*/) {}

// A record of a connection that has no body.
template <void (a_log_interface::*operation)()>
void PassOn(a_readlog_info& scan) {
  scan.connections.Require();
  (scan.back_end().*operation)();
}

struct Operation {
  const char* name;
  void (*handler)(a_readlog_info& scan);
};

// In the order of RedoOp.
constexpr Operation Operation_Array[] = {
    {"Define_Table", replay::DefineTable},
    {"Insert", replay::Insert},
    {"Update", replay::Update},
    {"Delete", replay::Delete},
    {"Text", replay::Text},
    {"Undo", replay::Undo},
    {"Commit", replay::Commit},
    {"Rollback", replay::Rollback},
    {"Connect", replay::Connect},
    {"Release", replay::Release},
    {"Startup", replay::Startup},
    {"Shutdown", replay::Shutdown},
    {"Checkpoint", replay::Checkpoint},
    {"Text", replay::TextWithoutCommit},
    {"Update_All_Cols", replay::UpdateAllColumns},
    {"Trigger_Begin", PassOn<&a_log_interface::LogTriggerBegin>},
    {"Trigger_End", PassOn<&a_log_interface::LogTriggerEnd>},
    {"Adjust_Undo", replay::AdjustUndo},
    {"Filter_User", replay::FilterUser},
    {"Call_Begin", replay::CallBegin},
    {"Call_End", PassOn<&a_log_interface::LogReplicateCallEnd>},
    {"Begin_Transaction", replay::BeginTransaction},
    {"Marker", replay::PassthroughUser},
    {"Replicate_Table", replay::ReplicateTable},
    {"Define_Proc", replay::DefineProcedure},
    {"Subscription", replay::Subscription},
    {"Pass_Sub", replay::PassthroughSubscription},
    {"Conflict", replay::Conflict},
    {"Unfiltered_Update", replay::UnfilteredUpdate},
    {"Resolve_Begin", PassOn<&a_log_interface::LogResolveBegin>},
    {"Resolve_End", PassOn<&a_log_interface::LogResolveEnd>},
    {"Remote", replay::Remote},
    {"Move", replay::Move},
    {"Commit_With_VQ", replay::CommitWithExtraBytes},
    {"Ext_DDL_Begin", Nothing},
    {"Ext_DDL_End", Nothing},
    {"Ext_Text_DDL", replay::Text},
    {"Define_Class", replay::DefineClass},
    {"Install_Class", replay::InstallClass},
    {"NOP", Nothing},
    {"Replay", replay::Replay},
    {"Audit", replay::Audit},
    {"Synchronization", replay::Synchronization},
    {"MTS_Prepare", replay::SkipPrepare},
    {"MTS_Forget", Nothing},
    {"Generic_OP", replay::GenericOperation},
    {"MTS_Begin_Transaction", Nothing},
    {"User", replay::User},
    {"Startup_After_Rn", replay::StartupAfterRename},
    {"Cont_Trans", replay::ContinueTransaction},
    {"Start_Checkpoint", replay::StartCheckpoint},
    {"Finish_Checkpoint", replay::FinishCheckpoint},
    {"Begin_Load_Table", replay::BeginLoadTable},
    {"End_Load_Table", PassOn<&a_log_interface::LogEndLoadTable>},
    {"Begin_Refresh_Matview", replay::BeginRefresh},
    {"End_Refresh_Matview", replay::EndRefresh},
    {"Sync_script_vers", replay::ScriptVersions},
    {"Set_Seq_Val", replay::SkipSequenceValue},
    {"Update_WideTable", replay::UpdateWideTable},
    {"Unfiltered_Update_WideTable", replay::UnfilteredUpdateWideTable},
};
static_assert(std::size(Operation_Array) == kRedoOpCount);

}  // namespace

void RedoOperation(a_readlog_info& scan, RedoOp op) {
  Operation_Array[static_cast<size_t>(op)].handler(scan);
}

const char* OperationName(RedoOp op) { return Operation_Array[static_cast<size_t>(op)].name; }

}  // namespace admintool
