/*
 * Maps the case of one character and moves it through streams, relying on the collation that the
 * character carries.
 */
#include "locale/collation/mbcs_character.h"

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"

namespace admintool {
namespace {

constexpr size_t kMaxMappedBytes = 2 * an_mbcs_character::kMaxBytes;

}  // namespace

size_t an_mbcs_character::toupper() {
  // The mapping needs a buffer of its own, because its source is bytes_, which set() then
  // overwrites.
  char mapped[kMaxMappedBytes];
  set({mapped, collation_->char_toupper(mapped, bytes())});
  return length_;
}

size_t an_mbcs_character::tolower() {
  char mapped[kMaxMappedBytes];
  set({mapped, collation_->char_tolower(mapped, bytes())});
  return length_;
}

UTIStream& operator>>(UTIStream& input, an_mbcs_character& character) {
  uint8_t bytes[an_mbcs_character::kMaxBytes];
  character.set(AsText({bytes, input.do_get_mbcs(*character.collation_, bytes)}));
  return input;
}

UTOStream& operator<<(UTOStream& output, const an_mbcs_character& character) {
  return output << character.bytes();
}

}  // namespace admintool
