// Finding the place from which a scan must read in order to deliver from a given position.
#pragma once

#include <optional>

#include "log/source/record_reader.h"

namespace admintool {

struct ScanStart {
  bool found = false;

  // The reader may already be past the position, which is then as good as reached.
  bool begin_pos_is_a_checkpoint = false;
  bool begin_pos_is_start_pos = false;

  std::optional<a_date> date;  // for the back-end, when the checkpoints were consulted
};

// Whether a scan that starts there begins by walking the log's checkpoints.
bool StartsFromCheckpoint(const LogHeader& header, a_redo_pos start_pos);

// Opens the log that holds `start_pos`, and leaves the stream behind the last checkpoint before
// every transaction that is open there, or else at the log's start. No position becomes 0.
ScanStart RL_SetStartPosition(ScanContext& context, PageSource& pages, LogStream& stream,
                              RecordReader& reader, a_redo_pos& start_pos);

}  // namespace admintool
