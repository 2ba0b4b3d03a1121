// A collation that orders the first byte of each character by a weight, and its following bytes by
// their values.
#pragma once

#include "locale/collation/implementation.h"

namespace admintool {

class LegacyCollation final : public UTCollationImplementationBase {
 public:
  // Copies what it needs of `order`. Of the tailoring only the case sensitivity has an effect.
  LegacyCollation(const CollationInfo& collation, const CharsetInfo& charset,
                  const a_packed_collation_order& order, const UTCollationTailoring& tailoring);

  bool do_is_alpha(std::string_view text) const override;
  bool do_is_num(std::string_view text) const override;
  bool do_is_space(std::string_view text) const override;

  int trancmp(std::string_view text1, std::string_view text2) const override;
  int trancmp(UTIStream& input1, size_t, UTIStream& input2, size_t) const override;
  int compare_character(std::string_view char1, std::string_view char2) const override;

  size_t map_character(LetterCase to, std::span<char> dest, std::string_view src) const override;
  size_t map_stream(LetterCase to, UTOStream& output, UTIStream& input) const override;
  size_t map_text(LetterCase to, std::span<char> dest, std::string_view src) const override;
  bool case_translation_preserves_sort_order() const override;

  uint32_t id_hash(std::string_view text) const override;
  double hist_hash(std::string_view text, size_t hash_bytes) const override;
  void hist_unhash(double hash, std::span<char> text, size_t hash_bytes) const override;

  size_t suggested_sortkey_length(size_t source_length) const override { return source_length; }
  size_t sortkey_prefix(MutableByteView key, std::string_view src) const override;
  size_t sortkey_prefix(MutableByteView key, UTIStream& src, size_t length) const override;
  size_t sortkey_prefix_compat(MutableByteView key, UTIStream& src, size_t) const override;
  ByteView shared_key_part(ByteView key) const override { return key; }

  bool from_default() const override { return false; }

 private:
  template <typename Source>
  int Compare(Source& source1, Source& source2) const;
  template <typename Source, typename WeightWriter>
  size_t WriteKey(MutableByteView key, Source& source, WeightWriter put_weight) const;

  // Maps text in place. `following` counts the bytes that the last character still lacks.
  void MapBytes(LetterCase to, std::span<char> text, unsigned& following) const;
  char ByteOfWeight(double weight) const;

  uint8_t sortpos_[kByteValues];
  uint8_t tolower_[kByteValues];
  uint8_t toupper_[kByteValues];
};

}  // namespace admintool
