#pragma once

#include <extenvrt.h>

#include <charconv>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "extenvrt/channel.h"

namespace extenvrt {

// The number that a field holds and nothing else.
template <typename T>
std::optional<T> ParseNumber(const Field& field) {
  if (!field) return std::nullopt;
  T number{};
  const char* end = field->data() + field->size();
  const auto [stop, error] = std::from_chars(field->data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// A call's values as typed variables of a descriptor, which the interpreter reads and overwrites.
class Arguments {
 public:
  // One variable for each type; those beyond `values` start as NULL. Null when a type is unknown or
  // a value does not convert to its type.
  static std::unique_ptr<Arguments> Create(std::span<const Field> values,
                                           std::span<const int> types);

  explicit Arguments(size_t count);
  ~Arguments();

  SQLDA* descriptor() { return descriptor_.get(); }

  // What the variables hold now.
  std::vector<Field> Values() const;

 private:
  struct Free {
    void operator()(void* block) const { ee_free(block); }
  };
  struct Storage {
    std::unique_ptr<void, Free> data;
    std::remove_pointer_t<decltype(sqlvar::sqlind)> indicator = 0;
  };

  bool Bind(size_t index, int type, const Field& value);
  sqlvar& variable(size_t index) const { return *(descriptor_->sqlvar + index); }

  std::unique_ptr<SQLDA, Free> descriptor_;
  std::vector<Storage> storage_;
};

}  // namespace extenvrt
