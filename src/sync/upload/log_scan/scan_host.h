// What the log-scan back-end asks of the synchronization worker that drives the scan, and of the
// synchronization definitions. The worker implements both; each lasts for the whole scan.
#pragma once

#include <cstdint>

#include "log/scanner/log_interface.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

class SyncBlobMgr;

// What a change of the script version met in the log means for the scan.
enum class ScriptVerChangeResult {
  kGoOn,      // the scan goes on
  kStopHere,  // the scan ends at the change's offset (with 246)
  kConflict,  // two subscriptions of one upload disagree (reported): the scan fails with 1
};

// The definitions as the back-end sees them. An Article is handed back only to its definitions.
class ScanDefinitions : public SyncArticleSource {
 public:
  // The bytes of the bit area of the table's packed rows.
  virtual rp_length BitAreaBytes(const Article& article) = 0;
  // The domain under which the column's values are packed.
  virtual a_defined_domain MapLogDomainId(const a_log_column& column) = 0;
  // The log defines the table anew.
  virtual void RedefineTable(a_log_table& table) = 0;
  // Whether that definition changes the synchronized table's columns.
  virtual bool RedefinitionChanges(const a_log_table& table) = 0;

 protected:
  ~ScanDefinitions() = default;
};

class UploadScanHost {
 public:
  virtual ScanDefinitions& GetSyncInfo() = 0;
  virtual SyncBlobMgr& GetBlobMgr() = 0;

  // Committed bytes after which the scan ends a segment with 249; 0 is no limit.
  virtual uint32_t GetTranVolumeLimit() = 0;

  // Whether the operations of the publication go into the upload at all, and whether it is one of
  // the publications being uploaded now.
  virtual bool IncludePubOps(a_pub_id pub_id) = 0;
  virtual bool IsPubBeingUploaded(a_pub_id pub_id) = 0;
  // Trigger deletes are left out, too.
  virtual bool StrictlyIgnoreTriggerOps() = 0;

  // Around the replay of a transaction: whether its operations are to be ignored (it was rolled
  // back), and whether one of them went into the current upload.
  virtual void SetIgnoreOp(bool ignore) = 0;
  virtual void ResetOpAppliedFlag() = 0;
  virtual bool OpWasApplied() = 0;

  virtual void UpdateMaxLogOffset(a_redo_pos offset) = 0;

  // The log redefines the table's columns. When the current upload holds rows of the table, packed
  // under its old definition, the upload must end before the new definition, for the server reads
  // all rows of a table in an upload by the one definition sent with it. True when the upload so
  // becomes a partial one; its scan then stops at the definition and goes on from there later.
  // Every other upload of the scan that holds rows of the table stops being a normal one too.
  // Between synchronizations the scan stops for any upload that holds rows of the table.
  virtual bool EndUploadBeforeRedefinition(a_table_id table) = 0;

  virtual ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                                    const a_sv_table_list& tables,
                                                    a_redo_pos offset) = 0;

 protected:
  ~UploadScanHost() = default;
};

}  // namespace admintool::sync
