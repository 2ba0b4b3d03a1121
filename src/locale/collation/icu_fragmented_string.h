// One value on its way to ICU, read only as far as it is needed.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "locale/collation/implementation.h"

namespace admintool {

// ICU sees no more of a value than this, which bounds the cost of a comparison or a key.
inline constexpr size_t kIcuPrefixBytes = 1024;

class ICUFragmentedString {
 public:
  ICUFragmentedString(const UTCollationImplementationBase& collation, std::string_view value)
      : collation_(collation), at_hand_(AsBytes(value)) {}
  // The next `length` bytes of a stream, or as many as it has.
  ICUFragmentedString(const UTCollationImplementationBase& collation, UTIStream& input,
                      size_t length);
  ICUFragmentedString(const ICUFragmentedString&) = delete;
  ICUFragmentedString& operator=(const ICUFragmentedString&) = delete;

  // The bytes at hand that ICU may see. They grow in place until the prefix is complete: then they
  // are the value, or of a long one as many whole characters as the limit holds.
  ByteView prefix() const;
  bool prefix_complete() const { return unread_ == 0 || at_hand_.size() > kIcuPrefixBytes; }
  void ReadFragment();
  void CompletePrefix();

  // Whether the value goes beyond the limit. Completes the prefix.
  bool IsLong();

  // The whole value from its start, piece by piece, and then empty pieces. A piece is valid until
  // the next call; the prefix is gone after the first.
  ByteView NextPiece();

  // Consumes both values, and orders them as memcmp does; of two that agree, the shorter first.
  int binary_compare(ICUFragmentedString& other);

 private:
  size_t trimmed_prefix_len() const;

  const UTCollationImplementationBase& collation_;
  ByteView at_hand_;
  UTIStream* input_ = nullptr;
  size_t unread_ = 0;                     // at most this much is still to come from the stream
  uint8_t scratch_[kIcuPrefixBytes + 1];  // one byte more tells that a value is long
};

}  // namespace admintool
