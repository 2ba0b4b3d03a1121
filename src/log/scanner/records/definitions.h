// The bodies of the records that define tables and procedures.
#pragma once

#include "log/scanner/scan_state.h"

namespace admintool {

// Each reads a whole definition and changes nothing that the scan knows.
a_log_table RL_ReadTableDefinition(a_readlog_info& scan, a_table_id table_id);
a_log_proc RL_ReadProcedureDefinition(a_readlog_info& scan);

// Null when neither the scan nor its running trial has the definition. Inline, as every row asks.
inline a_log_table* RL_FindTable(a_readlog_info& scan, a_table_id table_id) {
  if (scan.recovering && scan.trial.tables.contains(table_id)) return &scan.trial.tables[table_id];
  return scan.operation.LogOpFindTable(table_id);
}
const a_log_proc* RL_FindProc(a_readlog_info& scan, a_proc_id proc_id);

// Leaves with kScanCorrupt when the number names no column of the table.
void CheckColumnNumber(const a_readlog_info& scan, const a_log_table& table, uint32_t column_nbr);

// The label of the log's national character set, which lasts as long as the scan.
const char* NationalCharset(a_readlog_info& scan);

// Refers to the name.
a_log_value IdentifierValue(const Log_ident& identifier);

}  // namespace admintool
