// One SQL value.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbserver/types/type.h"

namespace dbserver {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
inline constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
inline constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// What a value holds follows from its domain's family:
//   kInteger       integer()
//   kUnsignedBig   unsigned_integer()
//   kReal          real()
//   kDecimal       bytes(): plain decimal text such as "-12.50", without an exponent
//   kTimestamp     integer(): microseconds since 0001-01-01 00:00 (a DATE is a midnight)
//   kTime          integer(): microseconds since midnight
//   kZoned         integer(): the instant as a UTC timestamp; zone(): minutes east of UTC
//   kText          bytes() in the database's character set
//   kNationalText  bytes() in UTF-8
//   kBinary        bytes()
//   kUuid          bytes(): sixteen, in the order in which they are written
//   kBits          bytes(): one '0' or '1' for each bit
class Value {
 public:
  Value() = default;  // a NULL without a type

  static Value Null(Domain domain) {
    Value value;
    value.domain_ = domain;
    return value;
  }
  static Value Integer(int64_t number, Domain domain = Domain::kBigInt) { return {domain, number}; }
  static Value Unsigned(uint64_t number) {
    return {Domain::kUnsignedBigInt, static_cast<int64_t>(number)};
  }
  static Value Real(double number, Domain domain = Domain::kDouble) {
    return {domain, std::bit_cast<int64_t>(number)};
  }
  static Value Zoned(int64_t utc, int16_t zone) {
    Value value(Domain::kTimestampWithZone, utc);
    value.zone_ = zone;
    return value;
  }
  static Value Bytes(std::string bytes, Domain domain) {
    Value value(domain, 0);
    value.bytes_ = std::move(bytes);
    return value;
  }
  static Value Text(std::string_view text) {
    return Bytes(std::string(text), Domain::kLongVarchar);
  }
  static Value Binary(std::string_view bytes) {
    return Bytes(std::string(bytes), Domain::kLongBinary);
  }

  Domain domain() const { return domain_; }
  Family family() const { return FamilyOf(domain_); }
  bool is_null() const { return null_; }
  int64_t integer() const { return word_; }
  uint64_t unsigned_integer() const { return static_cast<uint64_t>(word_); }
  double real() const { return std::bit_cast<double>(word_); }
  int16_t zone() const { return zone_; }
  const std::string& bytes() const { return bytes_; }

  // Changes in place, which keep the buffer: loops over many rows allocate nothing.
  void SetNull(Domain domain) { Set(domain, true, 0, {}); }
  void SetInteger(int64_t number, Domain domain) { Set(domain, false, number, {}); }
  void SetBytes(std::string_view bytes, Domain domain) { Set(domain, false, 0, bytes); }
  std::string& mutable_bytes() { return bytes_; }
  // Only to a domain that holds its values in the same form.
  void Relabel(Domain domain) { domain_ = domain; }

  // The very same value, byte for byte; not SQL's comparison.
  bool operator==(const Value&) const = default;

  // Member by member: rows trade values this way for each row of an insert, so that buffers are
  // kept rather than moved through a temporary.
  friend void swap(Value& a, Value& b) noexcept {
    std::swap(a.domain_, b.domain_);
    std::swap(a.null_, b.null_);
    std::swap(a.zone_, b.zone_);
    std::swap(a.word_, b.word_);
    a.bytes_.swap(b.bytes_);
  }

 private:
  Value(Domain domain, int64_t word) : domain_(domain), null_(false), word_(word) {}

  void Set(Domain domain, bool null, int64_t word, std::string_view bytes) {
    domain_ = domain;
    null_ = null;
    zone_ = 0;
    word_ = word;
    if (bytes.empty()) {
      bytes_.clear();
    } else {
      bytes_.assign(bytes);
    }
  }

  Domain domain_ = Domain::kUnknown;
  bool null_ = true;
  int16_t zone_ = 0;
  int64_t word_ = 0;
  std::string bytes_;
};

using Row = std::vector<Value>;

// A value whose bytes lie elsewhere, such as in a block of spooled rows: valid while they are.
class ValueView {
 public:
  ValueView() = default;  // a NULL without a type
  // A value can stand wherever a view of one is asked for.
  ValueView(const Value& value)  // NOLINT(google-explicit-constructor)
      : domain_(value.domain()),
        null_(value.is_null()),
        zone_(value.zone()),
        word_(value.integer()),
        bytes_(value.bytes()) {}
  ValueView(Domain domain, int64_t word, int16_t zone, std::string_view bytes)
      : domain_(domain), null_(false), zone_(zone), word_(word), bytes_(bytes) {}
  static ValueView Null(Domain domain) {
    ValueView view;
    view.domain_ = domain;
    return view;
  }
  // The first bytes of a longer value, for a reader that asked for no more: only those readers get
  // such a view, and bytes() is then not the whole value.
  static ValueView Head(Domain domain, std::string_view head, uint64_t length) {
    ValueView view(domain, 0, 0, head);
    view.length_ = length;
    return view;
  }

  Domain domain() const { return domain_; }
  Family family() const { return FamilyOf(domain_); }
  bool is_null() const { return null_; }
  int64_t integer() const { return word_; }
  std::string_view bytes() const { return bytes_; }
  // The length of all the bytes, which is more than bytes() holds of a head.
  uint64_t length() const { return is_head() ? length_ : bytes_.size(); }
  bool is_head() const { return length_ > bytes_.size(); }

  // Makes `value` the very same value, with bytes of its own. Reuses its buffer. Not for a head.
  void CopyTo(Value& value) const {
    if (null_) return value.SetNull(domain_);
    if (zone_ != 0) {
      value = Value::Zoned(word_, zone_);
    } else if (!bytes_.empty()) {
      value.SetBytes(bytes_, domain_);
    } else {
      value.SetInteger(word_, domain_);
    }
  }

 private:
  Domain domain_ = Domain::kUnknown;
  bool null_ = true;
  int16_t zone_ = 0;
  int64_t word_ = 0;
  std::string_view bytes_;
  uint64_t length_ = 0;  // of a head
};

}  // namespace dbserver
