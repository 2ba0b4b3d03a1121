// The part of a reload script that sets up replication again: message types, the publisher,
// remote users and their settings, publications of the selected tables, and subscriptions.
#pragma once

#include <string>
#include <vector>

#include "dbserver/unload/ddl.h"
#include "dbserver/unload/selection.h"

namespace dbserver {

class Registry;

// With @preserve_ids the positions and counts of remote users and subscriptions are kept, for a
// database whose log goes on from the source's; otherwise they start afresh, and a subscription
// that had been started is started again.
Result<std::string> ReplicationScript(Session& session, const Selection& selection, const Ddl& ddl);

// In an extraction: the columns of the table that the subscriber's publications take, in the
// table's order; and those of every selected table, as the work table qd_extract_columns.
Result<std::vector<const ColumnDef*>> ExtractedColumns(Session& session, const TableDef& table);
Status FillExtractedColumns(Session& session, const Selection& selection);

// The procedures that such a script calls to restore the positions.
void RegisterReplicationRestore(Registry& registry);

}  // namespace dbserver
