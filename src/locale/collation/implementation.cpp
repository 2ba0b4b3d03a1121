/*
 * Holds what the collations share: the tailoring's settings, the byte flags, stepping back by a
 * character, and mapping text in memory. The flags give the number of bytes that follow a lead
 * byte, and prev_character walks by them. map_text wraps its buffers in streams and leaves the
 * work to the derived map_stream.
 */
#include "locale/collation/implementation.h"

#include <algorithm>

#include "base/streams/memory_streams.h"

namespace admintool {

// The collation and the character set are kept by reference and must outlive the object. The flags
// and the tailoring's settings are copied.
UTCollationImplementationBase::UTCollationImplementationBase(const CollationInfo& collation,
                                                             const CharsetInfo& charset,
                                                             const a_packed_collation_order& order,
                                                             const UTCollationTailoring& tailoring)
    : collation_(collation),
      charset_(charset),
      case_sensitivity_(tailoring.case_sensitivity()),
      accent_sensitivity_(tailoring.accent_sensitivity()),
      punctuation_sensitivity_(tailoring.punctuation_sensitivity()),
      sort_type_(tailoring.sort_type()) {
  std::ranges::copy(order.flags, flags_);
  // Whatever a custom order claims, a single-byte set has no following bytes.
  if (!charset.is_mbcs()) {
    for (uint8_t& attributes : flags_) attributes &= ~char_attribute::kFollowingBytes;
  }
}

size_t UTCollationImplementationBase::prev_character(std::string_view text, size_t offset) const {
  offset = std::min(offset, text.size());
  if (!charset_.is_mbcs()) return offset - (offset > 0);
  // A following byte can look like any other, so the only safe way is forward.
  size_t previous = 0;
  // With characters of 1, 3 and 2 bytes the starts are 0, 1 and 4. Offset 4 gives 1, and offset 5,
  // inside the last character, gives 4.
  for (size_t start = 0; start < offset; start += 1 + nbytes_following(text[start])) {
    previous = start;
  }
  return previous;
}

size_t UTCollationImplementationBase::map_text(LetterCase to, std::span<char> dest,
                                               std::string_view src) const {
  UTBufIStream input(src);
  UTBufOStream output(dest.data(), dest.size());
  map_stream(to, output, input);
  return output.Length();
}

}  // namespace admintool
