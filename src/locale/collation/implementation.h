// What the legacy and the ICU collations have in common. UTCollation gives the contract of each
// operation; nothing else uses this class.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "locale/charset/info/collation_info.h"
#include "locale/collation/tailoring.h"

namespace admintool {

class UTIStream;
class UTOStream;

enum class LetterCase { kLower, kUpper };

enum a_sortkey_bound_type { LOWER_INCLUSIVE = 0, UPPER_INCLUSIVE = 1 };

// The length of a value that takes up the rest of its stream.
inline constexpr size_t kWholeStream = SIZE_MAX;

class UTCollationImplementationBase {
 public:
  UTCollationImplementationBase(const UTCollationImplementationBase&) = delete;
  UTCollationImplementationBase& operator=(const UTCollationImplementationBase&) = delete;
  virtual ~UTCollationImplementationBase() = default;

  const CollationInfo* collinfo() const { return &collation_; }
  const CharsetInfo* charset() const { return &charset_; }
  a_case_sensitivity get_case_sensitivity() const { return case_sensitivity_; }
  an_accent_sensitivity get_accent_sensitivity() const { return accent_sensitivity_; }
  a_punctuation_sensitivity get_punctuation_sensitivity() const { return punctuation_sensitivity_; }
  a_sort_type get_sort_type() const { return sort_type_; }

  uint8_t flags(uint8_t byte) const { return flags_[byte]; }
  unsigned nbytes_following(uint8_t byte) const {
    return flags_[byte] & char_attribute::kFollowingBytes;
  }
  size_t prev_character(std::string_view text, size_t offset) const;

  // These take a text that is not empty.
  virtual bool do_is_alpha(std::string_view text) const = 0;
  virtual bool do_is_num(std::string_view text) const = 0;
  virtual bool do_is_space(std::string_view text) const = 0;

  virtual int trancmp(std::string_view text1, std::string_view text2) const = 0;
  virtual int trancmp(UTIStream& input1, size_t length1, UTIStream& input2,
                      size_t length2) const = 0;
  // Each text is one character, or what is left of it.
  virtual int compare_character(std::string_view char1, std::string_view char2) const = 0;

  virtual size_t map_character(LetterCase to, std::span<char> dest, std::string_view src) const = 0;
  virtual size_t map_stream(LetterCase to, UTOStream& output, UTIStream& input) const = 0;
  virtual size_t map_text(LetterCase to, std::span<char> dest, std::string_view src) const;
  virtual bool case_translation_preserves_sort_order() const = 0;

  virtual uint32_t id_hash(std::string_view text) const = 0;
  virtual double hist_hash(std::string_view text, size_t hash_bytes) const = 0;
  // `text` is not empty.
  virtual void hist_unhash(double hash, std::span<char> text, size_t hash_bytes) const = 0;

  virtual size_t suggested_sortkey_length(size_t source_length) const = 0;
  virtual size_t sortkey_prefix(MutableByteView key, std::string_view src) const = 0;
  virtual size_t sortkey_prefix(MutableByteView key, UTIStream& src, size_t length) const = 0;
  virtual size_t sortkey_prefix_compat(MutableByteView key, UTIStream& src,
                                       size_t length) const = 0;
  // The part of an unterminated key that the keys of all continuations of its text begin with.
  virtual ByteView shared_key_part(ByteView key) const = 0;

  virtual bool from_default() const = 0;

 protected:
  UTCollationImplementationBase(const CollationInfo& collation, const CharsetInfo& charset,
                                const a_packed_collation_order& order,
                                const UTCollationTailoring& tailoring);

 private:
  const CollationInfo& collation_;
  const CharsetInfo& charset_;
  a_case_sensitivity case_sensitivity_;
  an_accent_sensitivity accent_sensitivity_;
  a_punctuation_sensitivity punctuation_sensitivity_;
  a_sort_type sort_type_;
  uint8_t flags_[kByteValues];
};

}  // namespace admintool
