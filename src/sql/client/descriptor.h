// Host variables whose number and types are known only at run time. Like the standard containers,
// these throw std::bad_alloc, except where a function says otherwise.
#pragma once

#include <sqlda.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace admintool::sql {

// One entry of a Descriptor, by reference. Lengths and rooms count the bytes of the value alone,
// without length prefix or terminator.
class Variable {
 public:
  explicit Variable(SQLDA_VARIABLE& entry) : entry_(&entry) {}

  SQLDA_VARIABLE& entry() const { return *entry_; }
  // A DT_ code, without DT_NULLS_ALLOWED.
  uint16_t type() const { return entry_->sqltype & DT_TYPE_MASK; }
  bool nullable() const { return (entry_->sqltype & DT_NULLS_ALLOWED) != 0; }
  bool is_long() const;
  bool is_binary() const { return type() == DT_BINARY || type() == DT_LONGBINARY; }
  std::string_view name() const { return entry_->sqlname.data; }

  // ---- The value that was fetched or assigned ----
  bool is_null() const { return *entry_->sqlind < 0; }
  bool is_cut() const { return *entry_->sqlind > 0; }
  // Of a cut value, too; but only the long types can tell a length above 32767.
  size_t whole_length() const;
  // A string's bytes, or a number as it lies in memory. Empty for NULL.
  std::string_view bytes() const;
  // The same with a terminator behind it.
  const char* c_str() const;

  // ---- Its data area ----
  size_t room() const;
  // Gives the entry a type, keeping nullable(), and an empty data area. For DT_DECIMAL `room` is
  // SQL_DECIMAL_LENGTH(precision, scale); numbers ignore it.
  void Allocate(uint16_t type, size_t room) const;
  // The same, but false without memory, and then nothing has changed.
  [[nodiscard]] bool TryAllocate(uint16_t type, size_t room) const;

  // Copies a value in, of the form that bytes() gives, and grows the area if need be. A value too
  // long for a short string type takes the matching long type. Not for DT_DECIMAL.
  void Assign(uint16_t type, std::string_view bytes) const;
  void AssignNull() const { *entry_->sqlind = -1; }

 private:
  char* value() const;

  SQLDA_VARIABLE* entry_;
};

// Owns an SQLDA and the data areas of its entries. For the array calls it holds one row after the
// other.
class Descriptor {
 public:
  static constexpr size_t kMaxSize = INT16_MAX;

  Descriptor() = default;
  explicit Descriptor(size_t count);

  // Null if default-constructed, which the library takes for no variables.
  SQLDA* get() const { return sqlda_.get(); }
  size_t size() const { return sqlda_ ? sqlda_->sqld : 0; }
  size_t capacity() const { return sqlda_ ? sqlda_->sqln : 0; }
  // Uses the first `count` entries only, at most capacity().
  void set_size(size_t count);
  Variable operator[](size_t index) const;

  // Gives every entry a data area for its described type and length, as fill_sqlda_ex does.
  void Fill(bool keep_long_types = false);

 private:
  struct Deleter {
    void operator()(SQLDA* sqlda) const { free_filled_sqlda(sqlda); }
  };
  std::unique_ptr<SQLDA, Deleter> sqlda_;
};

}  // namespace admintool::sql
