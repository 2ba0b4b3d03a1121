// Received statements sent to the server several in one request.
//
//   if (StatementBatch::Takes(conn, statement)) ... collect ...
//   const BatchOutcome outcome = StatementBatch::Run(conn, statements);
//   switch (outcome.kind) ...
//
// A request runs its statements in order and stops at the first that fails; those before it stand,
// and the failing one changes nothing. Behind each statement the request notes its success in a
// connection variable, so that after a failure the agent knows which statements stand and can go
// on exactly as if it had sent them one at a time. Nothing here reports anything: the caller hands
// a failure to the error rule with the statement that failed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "replication/sql/connection.h"

namespace admintool {

// At most so many statements, or about so many bytes of them, go in one request.
inline constexpr size_t kMostStatementsPerBatch = 200;
inline constexpr size_t kMostBytesPerBatch = size_t{64} << 10;

struct BatchOutcome {
  enum class Kind {
    kDone,      // every statement ran
    kFailedAt,  // the first `stood` stand; the next one failed with `status`; none after it ran
    kNoneRan,   // the request did not begin (its text was refused): nothing ran
    kUnknown,   // what stands cannot be told: `status` is the failure that hides it
  };
  Kind kind = Kind::kDone;
  size_t stood = 0;
  sql::Status status;
};

class StatementBatch {
 public:
  // Whether a statement received on `conn` may share a request: one INSERT, UPDATE or DELETE whose
  // text ends outside every string, quoted name and block comment, holds no marker and no
  // semicolon outside them, and no zero byte. A connection that may pass statements through runs
  // each alone.
  static bool Takes(const a_sql_connect& conn, std::string_view statement);

  // Runs `statements` (each one that Takes accepts) as one request. Clears the connection's
  // deadlock flag first, as running each alone would.
  static BatchOutcome Run(a_sql_connect& conn, std::span<const std::string_view> statements);
};

}  // namespace admintool
