// The prefix of every log transfer command, which names its time, its queue id and its transaction.
#pragma once

#include <string>
#include <string_view>

#include "log/sql_writer/value_writer.h"
#include "log/transfer/queue_id.h"

namespace admintool::ltl {

class CommandPrefix {
 public:
  // Takes the server's and the database's name from the connection parameters.
  explicit CommandPrefix(std::string_view conn_parms);

  // Leaves room for the time and the commit position, which only delivery knows.
  void Put(a_log_bytes& text, const a_qid& qid) const;
  static void Complete(std::string& command, a_redo_pos commit_pos);

 private:
  std::string encoded_names_;
};

}  // namespace admintool::ltl
