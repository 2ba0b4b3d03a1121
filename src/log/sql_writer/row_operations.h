// Turns a row operation into statements for the database itself and for every article of its table.
//
// Articles are served in passes. The first writes the whole statement, for the articles that can
// take it. Each further pass is led by an article that is left, and writes the statement with that
// article's columns for all articles that are like it.
#pragma once

#include "log/scanner/log_interface.h"
#include "log/sql_writer/publications.h"
#include "log/sql_writer/row_statements.h"

namespace admintool::sql_writer {

class RowOperations {
 public:
  RowOperations(EntryWriter& out, Publications& publications, const a_scan_log& sinfo,
                a_log_operation& operation, uint32_t verify_threshold);

  void Insert();
  void Update(bool move, a_filter_type filter);
  void Delete();

 private:
  // Whether subscribers who gain and who lose the row were named.
  struct Moves {
    bool gained = false;
    bool lost = false;
  };

  void TableOperation(FunctionRef<void()> write);
  void ForEachPass(FunctionRef<void(const a_log_article* leader)> pass);
  void Serve(a_log_article& article, Moves& moves);
  void UpdatePass(const a_log_article* leader, bool move, a_filter_type filter);
  bool CanShareUpdate(const a_log_article& article, const a_log_article* leader) const;
  void InvertUpdate();

  EntryWriter& out_;
  Publications& publications_;
  a_log_operation& operation_;
  RowStatements statements_;
  bool generate_reciprocals_;
};

}  // namespace admintool::sql_writer
