// The synchronization definitions as the log-scan back-end and the merge stores see them.
#pragma once

#include "sync/local/definitions/sync_info.h"
#include "sync/upload/log_scan/scan_host.h"
#include "sync/upload/merge/merge_key.h"

namespace admintool::sync {

// Answers the back-end's questions from the run's definitions, which must outlive it.
class SyncInfoDefinitions final : public ScanDefinitions {
 public:
  explicit SyncInfoDefinitions(SyncInfo& info) : info_(info) {}

  Article* GetArticle(a_table_id table) override { return info_.GetArticle(table); }
  rp_length BitAreaBytes(const Article& article) override { return article._byteCnt; }
  a_defined_domain MapLogDomainId(const a_log_column& column) override {
    return info_.MapLogDomainId(&column);
  }
  void RedefineTable(a_log_table& table) override { info_.RedefineTable(&table); }
  bool RedefinitionChanges(const a_log_table& table) override {
    return info_.RedefinitionChanges(&table);
  }

 private:
  SyncInfo& info_;
};

// Where the merge store finds the key in the article's packed rows: its key columns, which come
// first, in column order. The second form fills `shape` in place, keeping its room.
MergeKeyShape MergeKeyShapeOf(const Article& article);
void MergeKeyShapeOf(const Article& article, MergeKeyShape& shape);

}  // namespace admintool::sync
