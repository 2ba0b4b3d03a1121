/*
 * Fills a table of case and character size for the 256 byte values, using the operating system's
 * character set, and steps backwards through text with it. init() must run before the answers mean
 * anything; on the shared LSCharFunctions it also registers the object as the stepper for
 * operating system text.
 */
#include "locale/charset/os/char_functions.h"

#include <cctype>

#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

bool IsLeadByteOf(CharsetId charset, size_t byte) {
  const auto within = [byte](size_t from, size_t to) { return byte >= from && byte <= to; };
  switch (charset) {
    case CharsetId::kShiftJis:
      return within(0x81, 0x9F) || within(0xE0, 0xEF);
    case CharsetId::kWindows31J:
      return within(0x81, 0x9F) || within(0xE0, 0xFC);
    case CharsetId::kGbk:
    case CharsetId::kGb18030:
      // A four-byte GB18030 character has a lead byte in its third place as well, so it is stepped
      // over as two pairs.
      return within(0x81, 0xFE);
    default:
      return false;
  }
}

}  // namespace

constinit LS_CharFunctions LSCharFunctions;

void LS_CharFunctions::init() {
  if (initialized_) return;
  const CharsetId charset = UTLocale::FindOSCharset()->id();
  for (size_t byte = 0; byte < kByteValues; ++byte) {
    Attributes& attributes = attributes_[byte];
    // The C library's current locale decides what is a letter, so bytes above 0x7F depend on the
    // locale in force when init() runs.
    if (std::isalpha(byte)) {
      attributes.char_upper = std::toupper(byte);
      attributes.char_lower = std::tolower(byte);
    }
    if (IsLeadByteOf(charset, byte)) {
      attributes.char_size = 2;
      multibyte_ = true;
    }
  }
  initialized_ = true;
  // Any other instance fills its own table without replacing the shared stepper.
  if (this == &LSCharFunctions) SetOsCharStepper(this);
}

// Trail bytes can look like characters, so the text is walked forward from `start`, which must
// begin a character. For 81 41 42 in Shift-JIS with `current` at the end, the walk skips the pair
// and returns the position of 42. With nothing before `current`, it returns `current`.
const uint8_t* LS_CharFunctions::prevChar(const uint8_t* start, const uint8_t* current) const {
  if (start >= current) return current;
  if (!multibyte_) return current - 1;
  while (charSize(*start) < static_cast<size_t>(current - start)) start = nextChar(start);
  return start;
}

}  // namespace admintool
