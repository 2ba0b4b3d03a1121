/*
 * Turns a wanted position into a place where reading can begin. The page source first picks the
 * log, the stream moves to that log's start, and where the log's version allows it the checkpoints
 * are then followed backwards from the newest one named in the header. The stream stays wherever
 * that walk ends, so a caller reads on from there.
 */
#include "log/source/start_position.h"

namespace admintool {
namespace {

constexpr uint16_t kFirstVersionWithCheckpointChain = 39;
constexpr a_date kDateOfNoCheckpoint = 999218880;  // 1900-01-01

// Goes back from the newest checkpoint to the last one at or before `wanted`. If a transaction was
// open there, it goes on to the last one at or before that transaction's start.
bool WalkCheckpoints(ScanContext& context, LogStream& stream, RecordReader& reader,
                     a_redo_pos wanted, ScanStart& start) {
  const LogStream::LookingBack looking_back(stream);
  bool followed_open_transaction = false;
  a_redo_pos position = stream.header().last_checkpoint;
  while (stream.RL_SetRedoPosition(position)) {
    reader.ids = {};
    if (position == 0) return true;

    stream.BeginRecord();
    const RedoOp op = reader.RL_ProcessLogEntry().op;
    if (op != RedoOp::kCheckpoint && op != RedoOp::kStartCheckpoint) {
      context.Error(msg::kLogNoCheckpoint);
      context.Error(msg::kLogDamageAt, context.Position(position));
      return false;
    }
    const CheckpointBody checkpoint = reader.ReadCheckpoint();
    start.date = checkpoint.date;

    // With 500 wanted and checkpoints at 600, 400 and 200, the walk passes 600 and looks at 400.
    // If the oldest transaction open there began at 250, that becomes the wanted position and the
    // walk ends at 200. One such step is enough: a transaction open at 200 and still open at 400
    // would have made the oldest start lower than 250.
    if (position <= wanted) {
      if (position == wanted) start.begin_pos_is_a_checkpoint = true;
      if (followed_open_transaction || checkpoint.oldest_open >= position) return true;
      followed_open_transaction = true;
      wanted = checkpoint.oldest_open;
    }
    // A link that does not lead backwards counts as the end of the chain, so positions strictly
    // fall and the loop must finish.
    position = checkpoint.previous < position ? checkpoint.previous : 0;
  }
  return false;
}

}  // namespace

bool StartsFromCheckpoint(const LogHeader& header, a_redo_pos start_pos) {
  return header.version >= kFirstVersionWithCheckpointChain && IsRealPosition(start_pos);
}

ScanStart RL_SetStartPosition(ScanContext& context, PageSource& pages, LogStream& stream,
                              RecordReader& reader, a_redo_pos& start_pos) {
  if (start_pos == kNoRedoPos) start_pos = 0;
  ScanStart start;
  const std::optional<a_redo_pos> new_start = pages.RP_SetStartPosition(start_pos);
  if (!new_start) {
    if (start_pos != 0) start.date = kDateOfNoCheckpoint;
    return start;
  }

  stream.RL_MoveToStart();
  reader.ids = {};
  start.found = true;
  start.begin_pos_is_start_pos = start_pos == stream.header().redo_begin;
  if (StartsFromCheckpoint(stream.header(), start_pos)) {
    // Stands only if the walk reads no checkpoint; each one read replaces it.
    start.date = kDateOfNoCheckpoint;
    start.found = WalkCheckpoints(context, stream, reader, *new_start, start);
  }
  return start;
}

}  // namespace admintool
