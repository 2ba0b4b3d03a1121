// C++ values as host variables. The server converts between these and its own types.
//
//   integers, enums, bool, float, double, SQLDATETIME   in and out
//   text         in: string, string_view, const char* (null is NULL)    out: std::string
//   binary       in: ByteView, std::vector<uint8_t>                     out: std::vector<uint8_t>
//   NText        in and out, in the connection's NCHAR character set
//   std::optional of any of these, and std::nullopt
//
// Strings arrive whole, however long. A NULL read into anything but an optional gives zero or
// empty.
#pragma once

#include <sqldef.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/bytes.h"
#include "sql/client/descriptor.h"

namespace admintool::sql {

struct NText {
  std::string text;
};

template <typename T>
concept FixedValue = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, SQLDATETIME>;

template <FixedValue T>
constexpr uint16_t FixedTypeOf() {
  if constexpr (std::is_enum_v<T>) return FixedTypeOf<std::underlying_type_t<T>>();
  if (std::is_same_v<T, SQLDATETIME>) return DT_TIMESTAMP_STRUCT;
  if (std::is_same_v<T, bool>) return DT_BIT;
  if (std::is_floating_point_v<T>) return sizeof(T) == sizeof(float) ? DT_FLOAT : DT_DOUBLE;
  if (sizeof(T) == sizeof(uint8_t)) return DT_TINYINT;
  if (sizeof(T) == sizeof(int16_t)) return std::is_signed_v<T> ? DT_SMALLINT : DT_UNSSMALLINT;
  if (sizeof(T) == sizeof(int32_t)) return std::is_signed_v<T> ? DT_INT : DT_UNSINT;
  return std::is_signed_v<T> ? DT_BIGINT : DT_UNSBIGINT;
}

// Refers to a value for a statement, so it lives no longer than the call that it is made for.
class Input {
 public:
  template <FixedValue T>
  Input(const T& value)
      : type_(FixedTypeOf<T>()), bytes_(reinterpret_cast<const char*>(&value), sizeof value) {}
  Input(std::nullopt_t) {}
  Input(std::string_view text) : type_(DT_VARCHAR), bytes_(text) {}
  Input(const std::string& text) : type_(DT_VARCHAR), bytes_(text) {}
  Input(const char* text) : Input(text != nullptr ? Input(std::string_view(text)) : std::nullopt) {}
  Input(ByteView bytes) : type_(DT_BINARY), bytes_(AsText(bytes)) {}
  Input(const std::vector<uint8_t>& bytes) : Input(ByteView(bytes)) {}
  Input(const NText& national) : type_(DT_NVARCHAR), bytes_(national.text) {}
  template <typename T>
  Input(const std::optional<T>& value) : Input(value ? Input(*value) : std::nullopt) {}

  void CopyTo(Variable variable) const;

 private:
  uint16_t type_ = DT_NOTYPE;  // for NULL
  std::string_view bytes_;
};

// Refers to the object that is to take one column.
class Output {
 public:
  template <typename T>
  requires(!std::is_same_v<std::remove_const_t<T>, Output>) Output(T& target)
      : type_(TypeOf(&target)),
        target_(&target),
        store_([](void* object, Variable from) { Store(*static_cast<T*>(object), from); }) {}

  uint16_t type() const { return type_; }
  void TakeFrom(Variable variable) const { store_(target_, variable); }

 private:
  template <FixedValue T>
  static uint16_t TypeOf(T*) {
    return FixedTypeOf<T>();
  }
  static uint16_t TypeOf(std::string*) { return DT_LONGVARCHAR; }
  static uint16_t TypeOf(NText*) { return DT_LONGNVARCHAR; }
  static uint16_t TypeOf(std::vector<uint8_t>*) { return DT_LONGBINARY; }
  template <typename T>
  static uint16_t TypeOf(std::optional<T>*) {
    return TypeOf(static_cast<T*>(nullptr));
  }

  template <FixedValue T>
  static void Store(T& to, Variable from) {
    to = {};
    if (!from.is_null()) std::memcpy(&to, from.entry().sqldata, sizeof to);
  }
  static void Store(std::string& to, Variable from) { to = from.bytes(); }
  static void Store(NText& to, Variable from) { to.text = from.bytes(); }
  static void Store(std::vector<uint8_t>& to, Variable from);
  template <typename T>
  static void Store(std::optional<T>& to, Variable from) {
    if (from.is_null()) return to.reset();
    Store(to.emplace(), from);
  }

  uint16_t type_;
  void* target_;
  void (*store_)(void* target, Variable from);
};

using Inputs = std::initializer_list<Input>;
using Outputs = std::span<const Output>;

// The outputs of a single-row query: Into{name, size}.
using Into = std::initializer_list<Output>;

// A descriptor with copies of the values.
Descriptor Bind(Inputs inputs);

// The buffers through which rows reach their Outputs. They are kept from row to row.
class RowBuffer {
 public:
  // Strings start with room for `string_room` bytes.
  SQLDA* Prepare(Outputs outputs, size_t string_room);
  // Makes room for the values that were cut. False if there were none.
  bool GrowForCutValues();
  void Deliver(Outputs outputs) const;

 private:
  Descriptor variables_;
};

}  // namespace admintool::sql
