// The pieces of a long value that a program reads with GET DATA. The server is asked for more than
// the piece that is wanted, and the pieces that follow come from what it gave, for as long as
// nothing else has been asked of it: a value read in small pieces then takes few round trips. The
// answers are those that the server would give piece by piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dbclient/link.h"
#include "dbwire/host_type.h"

namespace dbclient {

class LongPieces {
 public:
  // What the pieces are of, and `exchanges` as the connection counted them after the answer.
  struct Key {
    int64_t row = -1;
    int32_t column = 0;
    uint16_t type = DT_NOTYPE;
    uint64_t exchanges = 0;
    bool operator==(const Key&) const = default;
  };

  // Whether pieces for this target are read ahead, and what the server is asked for in its place.
  static bool ReadsAhead(const dbwire::Target& target);
  static dbwire::Target Widened(const dbwire::Target& target);

  // Takes over the answer to a GET DATA at `offset` for the widened target if it is one string
  // value; else false, and `reply` stays as it was. What was kept before is dropped.
  bool Keep(const Key& key, int64_t offset, Reply& reply);
  // The body of the answer for the piece at `offset` cut to `room`, if what is kept holds it, and
  // replays the answer's code and row count into the area. An answer with a warning serves only
  // the request that it came for, which is `fresh`.
  std::optional<Bytes> Answer(SQLCA& ca, const Key& key, int64_t offset, uint32_t room,
                              bool fresh = false) const;
  // Drops what is kept, and gives its frame, whose memory the next answer can be received into
  // without filling it afresh.
  Bytes TakeFrame();

 private:
  std::optional<Key> key_;
  Reply reply_;
  int64_t offset_ = 0;
  std::string_view bytes_;  // those from `offset_` on that the answer holds, in its frame
  uint32_t rest_ = 0;       // the length of the value from `offset_` on, as the server counts it
  bool reusable_ = false;
};

}  // namespace dbclient
