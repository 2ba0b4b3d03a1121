// The output function of a translation: decides which entries of the SQL back-end reach the script,
// and in what form.
#pragma once

#include <string>
#include <string_view>

#include "log/source/scan_log.h"
#include "log/sql_writer/translate/script_file.h"
#include "log/sql_writer/translate/source_sets.h"

namespace admintool::translation {

class ScriptOutput {
 public:
  // Without `sets` the work of every source is wanted. Both objects must outlive this one.
  ScriptOutput(ScriptFile& file, const a_scan_log& sinfo, const SourceSets* sets);

  // Takes every piece; a failure of the file leaves the exit frame.
  int OutputToFile(const a_output_data& data);

 private:
  // Whom the subscriber entries before a statement named, while filtering by publication.
  struct Keep {
    bool original = false;
    bool next_old = false;
    bool next_new = false;
  };

  bool Control(const a_output_data& data);
  void Dispatch(const a_output_data& data);
  void Comment(const a_output_data& data);
  void Subscribers(const a_output_data& data, bool& keep);
  bool IsWanted(a_op_type statement_type) const;
  void WriteHeldComments();
  void WritePrefix(const a_output_data& data, std::string_view prefix);
  void WriteStatement(const a_output_data& data);

  ScriptFile& file_;
  const SourceSets* sets_;
  bool chronological_order_;
  bool debug_courion_;
  bool omit_comments_;
  bool filter_by_pub_;
  Keep keep_;
  std::string held_comments_;  // until it is known whether their statement is wanted
};

}  // namespace admintool::translation
