/*
 * Derives from an article definition the table id, bit area size and key columns that
 * BuildMergeKey needs to find a key in packed rows.
 */
#include "sync/upload/log_scan/sync_info_definitions.h"

namespace admintool::sync {

MergeKeyShape MergeKeyShapeOf(const Article& article) {
  MergeKeyShape shape;
  MergeKeyShapeOf(article, shape);
  return shape;
}

void MergeKeyShapeOf(const Article& article, MergeKeyShape& shape) {
  shape.table_id = article._tid;
  shape.bit_bytes = article._byteCnt;
  // Columns are appended below, so a reused shape must first lose its old ones.
  shape.key.clear();
  for (uint32_t n = 0; n < article._columnListCnt; ++n) {
    const Column& column = article._columnList[n];
    if (column.IsPrimary()) {
      shape.key.push_back(
          {static_cast<a_defined_domain>(column.GetDomainId()), column.IsNullable()});
    }
  }
}

}  // namespace admintool::sync
