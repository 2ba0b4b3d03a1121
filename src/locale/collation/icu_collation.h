// A collation that ICU carries out. Text is read through the table of a single-byte character set,
// and otherwise as UTF-8. Long values that ICU finds equal in their prefixes go by their bytes.
#pragma once

#include <optional>

#include "locale/collation/implementation.h"

struct UCollator;

namespace admintool {

class ICUFragmentedString;
class KeyWriter;
class UTICU;
class UTLocale;

class ICUCollation final : public UTCollationImplementationBase {
 public:
  ICUCollation(const UTLocale& locale, const CollationInfo& collation, const CharsetInfo& charset,
               const UTCollationTailoring& tailoring);
  ~ICUCollation() override;

  // False when the tailoring contradicts itself, or when there is no collator, in which case
  // everything goes by bytes.
  bool as_asked() const { return as_asked_; }

  bool do_is_alpha(std::string_view text) const override;
  bool do_is_num(std::string_view text) const override;
  bool do_is_space(std::string_view text) const override;

  int trancmp(std::string_view text1, std::string_view text2) const override;
  int trancmp(UTIStream& input1, size_t length1, UTIStream& input2, size_t length2) const override;
  int compare_character(std::string_view char1, std::string_view char2) const override {
    return trancmp(char1, char2);
  }

  size_t map_character(LetterCase to, std::span<char> dest, std::string_view src) const override;
  size_t map_stream(LetterCase to, UTOStream& output, UTIStream& input) const override;
  bool case_translation_preserves_sort_order() const override { return false; }

  uint32_t id_hash(std::string_view text) const override;
  double hist_hash(std::string_view text, size_t hash_bytes) const override;
  void hist_unhash(double, std::span<char> text, size_t) const override { text.front() = '\0'; }

  size_t suggested_sortkey_length(size_t source_length) const override { return 2 * source_length; }
  size_t sortkey_prefix(MutableByteView key, std::string_view src) const override;
  size_t sortkey_prefix(MutableByteView key, UTIStream& src, size_t length) const override;
  size_t sortkey_prefix_compat(MutableByteView key, UTIStream& src, size_t length) const override {
    return sortkey_prefix(key, src, length);
  }
  ByteView shared_key_part(ByteView key) const override;

  bool from_default() const override { return from_default_; }

 private:
  std::optional<char32_t> FirstCodePoint(std::string_view text) const;

  int Compare(ICUFragmentedString& value1, ICUFragmentedString& value2) const;
  // Nothing when ICU fails.
  std::optional<int> ComparePrefixes(ICUFragmentedString& value1,
                                     ICUFragmentedString& value2) const;

  size_t WriteKey(MutableByteView key, ICUFragmentedString& value) const;
  // False, with nothing written, when the bytes at hand do not settle the key.
  bool do_sortkey_prefix(KeyWriter& key, const ICUFragmentedString& value) const;

  const UTLocale& locale_;
  const UTICU& icu_;
  const char16_t* to_utf16_;  // null unless the character set is a single-byte one
  UCollator* collator_ = nullptr;
  bool from_default_ = false;
  bool as_asked_ = false;
};

}  // namespace admintool
