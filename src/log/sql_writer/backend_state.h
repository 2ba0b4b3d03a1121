// What the SQL back-end holds during one scan.
#pragma once

#include "log/scanner/reciprocal.h"
#include "log/sql_writer/entry_writer.h"
#include "log/sql_writer/publications.h"
#include "log/sql_writer/row_operations.h"
#include "log/sql_writer/sql_backend.h"

namespace admintool {

struct LogSQL::State {
  State(const a_scan_log& sinfo, a_log_operation& model, uint32_t verify_threshold,
        const CharStepper* collation)
      : scan(sinfo),
        operation(model),
        out(sinfo, collation),
        publications(out, sinfo, model),
        rows(out, publications, sinfo, model, verify_threshold) {}

  // Both hand an entry straight to the output function. Send says whether that took it, and Require
  // ends the scan when it did not.
  bool Send(a_output_data entry) const;
  void Require(const a_output_data& entry) const;

  // The text collected so far, as such an entry.
  void SendText(a_output_data entry);

  bool CommentsOnTriggers() const {
    return (scan.include_trigger_trans || scan.comment_trigger_trans) && !publications.filtered();
  }

  a_scan_log scan;  // with the collector's output function while there is one
  const a_log_operation& operation;
  sql_writer::EntryWriter out;
  sql_writer::Publications publications;
  sql_writer::RowOperations rows;
  ReciprocalHandle reciprocal_info;
  bool moving = false;

  // Whether the output was last restarted for a lazy checkpoint that has not finished.
  bool restart_is_tentative = false;
};

}  // namespace admintool
