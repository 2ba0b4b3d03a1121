// Queue ids, which tell the replication server where in the log a command comes from.
// docs/log-transfer.md gives their layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/types.h"
#include "log/sql_writer/value_writer.h"

namespace admintool::ltl {

struct a_qid {
  static constexpr size_t kCommitOffset = 12;
  static constexpr size_t kPositionDigits = 16;

  uint16_t generation = 0;
  a_redo_pos op_pos = 0;
  uint32_t blob_index = 0;   // of a piece of a long value: its column number + 1
  uint32_t blob_offset = 0;  // and its offset + 2
  uint8_t op_type = 0;
  bool older_form = false;  // read from an id that gives only the position
};

// The commit position is not known yet, and is written as zeros.
void PutQueueId(a_log_bytes& text, const a_qid& qid);

// Whether the text is empty or all zeros, which names no command.
bool IsBlankQueueId(std::string_view text);

// The position, and for the current form the command, that a queue id names. A failure is reported.
std::optional<a_qid> ltm_extract_qid(std::string_view text, MSG_CALLBACK errorrtn);

}  // namespace admintool::ltl
