// How the server and the client library report an SQL error: as a result, never as an exception.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dbwire/sql_code.h"

namespace dbwire {

struct SqlError {
  Code code = Code::kInternal;
  std::string message;  // one sentence, in the database's character set
};

// Success, or an SQL error. Success costs one null pointer.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(SqlError error)  // NOLINT(google-explicit-constructor)
      : error_(std::make_shared<const SqlError>(std::move(error))) {}

  bool ok() const { return error_ == nullptr; }
  Code code() const { return ok() ? Code::kOk : error_->code; }
  // Only after a failure.
  const SqlError& error() const { return *error_; }

  // These two let TRY treat a Status like a Result.
  const Status& status() const { return *this; }
  void Take() const {}

 private:
  std::shared_ptr<const SqlError> error_;
};

// A value, or the SQL error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  template <typename U = T>
  requires(std::convertible_to<U, T> && !std::same_as<std::remove_cvref_t<U>, Status>)
      Result(U&& value)
      : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
  // `failure` must not be a success.
  Result(Status failure) : status_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

  // Only after a success.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T Take() { return std::move(*value_); }

 private:
  Status status_;
  std::optional<T> value_;
};

// Joins texts and integers.
template <typename... Pieces>
std::string Concat(const Pieces&... pieces) {
  std::string text;
  const auto append = [&text](const auto& piece) {
    using Piece = std::remove_cvref_t<decltype(piece)>;
    if constexpr (std::is_integral_v<Piece> && !std::is_same_v<Piece, char>) {
      text += std::to_string(piece);
    } else {
      text += piece;
    }
  };
  (append(pieces), ...);
  return text;
}

// A failure whose message is the pieces joined:
//   return Fail(Code::kTableNotFound, "There is no table '", name, "'.");
template <typename... Pieces>
Status Fail(Code code, const Pieces&... pieces) {
  return SqlError{code, Concat(pieces...)};
}

}  // namespace dbwire

// Evaluates a Status or a Result. A failure is returned from the enclosing function; otherwise the
// expression gives the Result's value:
//   const Row row = TRY(ReadRow(id));
// Keep it out of the arguments of `new`, whose memory that return would leak.
#define TRY(...) DBWIRE_TRY(DBWIRE_JOIN(tried_, __COUNTER__), __VA_ARGS__)
// NOLINTBEGIN(performance-unnecessary-copy-initialization): Take must not empty a named argument
#define DBWIRE_TRY(tried, ...)              \
  __extension__({                           \
    auto tried = (__VA_ARGS__);             \
    if (!tried.ok()) return tried.status(); \
    tried.Take();                           \
  })
// NOLINTEND(performance-unnecessary-copy-initialization)
#define DBWIRE_JOIN(a, b) DBWIRE_PASTE(a, b)
#define DBWIRE_PASTE(a, b) a##b
