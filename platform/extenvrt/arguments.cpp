/*
 * Turns the text fields of a call into typed variables of an SQLDA and back. Create binds each
 * variable to a zeroed block, the interpreter may then change the data, the indicator or the
 * block, and Values reads whatever the descriptor points at by then. storage_ keeps the first
 * block of each variable, which is how the destructor recognizes a replacement.
 */
#include "extenvrt/arguments.h"

#include <sqldef.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace extenvrt {
namespace {

constexpr int kNullable = 1;  // the low bit of a type

// Throws when memory runs out, because a null from NewNumber already means a text that does not
// convert.
void* AllocateZeroed(size_t size) {
  void* block = ee_malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return std::memset(block, 0, size);
}

template <typename T>
void* NewNumber(const Field& value) {
  // NULL still gets a block, holding 0, so that the interpreter has somewhere to write a result.
  // For DT_BIT "255" converts, while "256" and "1x" give null and make Create fail.
  const std::optional<T> number = value ? ParseNumber<T>(value) : T{};
  return number ? new (AllocateZeroed(sizeof(T))) T(*number) : nullptr;
}

void* NewLongValue(std::string_view bytes) {
  const auto length = static_cast<uint32_t>(bytes.size());
  auto* value = new (AllocateZeroed(sizeof(an_ee_long_value) + length))
      an_ee_long_value{length, length, length};
  bytes.copy(reinterpret_cast<char*>(value + 1), length);
  return value;
}

void* NewValue(int type, const Field& value) {
  switch (type) {
    case DT_BIT:
      return NewNumber<uint8_t>(value);
    case DT_INT:
      return NewNumber<int32_t>(value);
    case DT_DOUBLE:
      return NewNumber<double>(value);
    case DT_LONGBINARY:
      return NewLongValue(value ? std::string_view(*value) : std::string_view());
    default:
      return nullptr;
  }
}

template <typename T>
std::string NumberText(const void* data) {
  char text[32];
  return {text, std::to_chars(text, std::end(text), *static_cast<const T*>(data)).ptr};
}

Field ValueOf(const sqlvar& variable) {
  // The indicator alone decides about NULL; the data is not looked at.
  if (*variable.sqlind < 0) return std::nullopt;
  switch (variable.sqltype & ~kNullable) {
    case DT_BIT:
      return NumberText<uint8_t>(variable.sqldata);
    case DT_INT:
      return NumberText<int32_t>(variable.sqldata);
    case DT_DOUBLE:
      return NumberText<double>(variable.sqldata);
    default:
      const auto* value = static_cast<const an_ee_long_value*>(variable.sqldata);
      // The header's stored_len sets the size: with array_len 100 and stored_len 7 the field gets
      // 7 bytes.
      return std::string(reinterpret_cast<const char*>(value + 1), value->stored_len);
  }
}

}  // namespace

std::unique_ptr<Arguments> Arguments::Create(std::span<const Field> values,
                                             std::span<const int> types) {
  // The descriptor counts its variables in 16 bits.
  if (types.size() > std::numeric_limits<int16_t>::max()) return nullptr;
  auto arguments = std::make_unique<Arguments>(types.size());
  const Field null;
  for (size_t i = 0; i < types.size(); ++i) {
    if (!arguments->Bind(i, types[i], i < values.size() ? values[i] : null)) return nullptr;
  }
  return arguments;
}

// storage_ gets its full size here and must not grow later, since each sqlind points into it. The
// zeroed descriptor matters when Create gives up halfway: variables not yet bound have null data
// on both sides, so the destructor sees no replacement.
Arguments::Arguments(size_t count) : storage_(count) {
  const size_t size = sizeof(SQLDA) + count * sizeof(sqlvar);
  descriptor_.reset(static_cast<SQLDA*>(AllocateZeroed(size)));
  std::memcpy(descriptor_->sqldaid, "SQLDA   ", sizeof descriptor_->sqldaid);
  descriptor_->sqldabc = static_cast<int32_t>(size);
  descriptor_->sqln = descriptor_->sqld = static_cast<int16_t>(count);
}

Arguments::~Arguments() {
  for (size_t i = 0; i < storage_.size(); ++i) {
    const bool replaced = variable(i).sqldata != storage_[i].data.get();
    if (replaced) ee_free(variable(i).sqldata);
  }
}

bool Arguments::Bind(size_t index, int type, const Field& value) {
  Storage& storage = storage_[index];
  storage.data.reset(NewValue(type, value));
  storage.indicator = value ? 0 : -1;
  variable(index).sqltype = static_cast<int16_t>(type | kNullable);
  variable(index).sqldata = storage.data.get();
  variable(index).sqlind = &storage.indicator;
  return storage.data != nullptr;
}

std::vector<Field> Arguments::Values() const {
  std::vector<Field> values;
  for (size_t i = 0; i < storage_.size(); ++i) values.push_back(ValueOf(variable(i)));
  return values;
}

}  // namespace extenvrt
