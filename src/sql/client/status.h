#pragma once

#include <sqlca.h>

#include <cstdint>
#include <string>

namespace admintool::sql {

// How one call of the client library ended. It is a copy, so later calls do not change it.
class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(const SQLCA& ca);

  // No error. Warnings count as success, and so does "no row".
  explicit operator bool() const { return code_ >= 0; }
  bool failed() const { return code_ < 0; }
  // Neither an error nor a warning.
  bool clean() const { return code_ == SQLC_OK; }
  bool not_found() const { return code_ == SQLC_NOT_FOUND; }
  // For a fetch or a single-row query: values have arrived.
  bool has_row() const { return code_ >= 0 && code_ != SQLC_NOT_FOUND; }

  an_sql_code code() const { return code_; }
  // The SQLSTATE and the text, in the connection's character set. Both are empty if clean().
  const std::string& state() const { return state_; }
  const std::string& message() const { return message_; }
  // The rows changed or fetched, or those of the cursor just opened.
  int32_t rows() const { return rows_; }

 private:
  an_sql_code code_ = SQLC_OK;
  int32_t rows_ = 0;
  std::string state_;
  std::string message_;
};

// Puts the area's outcome back at the end of a scope, so that tidying up does not hide an error.
class KeptOutcome {
 public:
  explicit KeptOutcome(SQLCA& ca) : ca_(ca), kept_(ca) {}
  KeptOutcome(const KeptOutcome&) = delete;
  KeptOutcome& operator=(const KeptOutcome&) = delete;
  ~KeptOutcome() {
    kept_.context = ca_.context;
    ca_ = kept_;
  }

 private:
  SQLCA& ca_;
  SQLCA kept_;
};

}  // namespace admintool::sql
