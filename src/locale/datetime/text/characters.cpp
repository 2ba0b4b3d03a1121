/*
 * Every method here takes one of two ways: without a collation a byte is a character and only
 * ASCII letters have case, otherwise the collation decides. The methods that change case write
 * into the caller's room and return a view of it, so the room must outlive the result.
 */
#include "locale/datetime/text/characters.h"

#include <algorithm>

namespace admintool {

size_t DateCharacters::Count(std::string_view text) const {
  return collation_ ? collation_->num_characters(text) : text.size();
}

std::string_view DateCharacters::Prefix(std::string_view text, size_t count) const {
  // Where every character is one byte, a cut by bytes is enough.
  if (!collation_ || !collation_->is_mbcs()) return text.substr(0, count);
  size_t length = 0;
  for (; count > 0 && length < text.size(); --count) {
    length += First(text.substr(length)).size();
  }
  return text.substr(0, length);
}

bool DateCharacters::StartsWithLetter(std::string_view text) const {
  if (text.empty()) return false;
  if (!collation_) return IsAsciiAlpha(text.front());
  return First(text).size() > 1 ? collation_->do_is_alpha(text) : collation_->is_alpha(text);
}

bool DateCharacters::StartsWithBlank(std::string_view text) const {
  if (text.empty()) return false;
  return collation_ ? collation_->is_space(text) : IsAsciiSpace(text.front());
}

std::string_view DateCharacters::ToUpper(std::string_view text,
                                         std::span<char, kCharacterRoom> room) const {
  if (collation_) return {room.data(), collation_->char_toupper(room, text)};
  // `text` must not be empty here, since its first byte is read untested.
  room[0] = AsciiToUpper(text.front());
  return {room.data(), 1};
}

std::string_view DateCharacters::MapCase(std::string_view text, bool upper,
                                         std::span<char> room) const {
  if (collation_) {
    return {room.data(),
            upper ? collation_->str_toupper(room, text) : collation_->str_tolower(room, text)};
  }
  const size_t length = std::min(text.size(), room.size());
  for (size_t i = 0; i < length; ++i)
    room[i] = upper ? AsciiToUpper(text[i]) : AsciiToLower(text[i]);
  return {room.data(), length};
}

size_t DateCharacters::Agreement(std::string_view name, std::string_view text) const {
  size_t agreed = 0;
  while (!name.empty() && agreed < text.size()) {
    std::string_view rest = text.substr(agreed);
    if (collation_) {
      if (collation_->compare_character(name, rest) != 0) break;
      // The comparison takes the character off both views. Counting what is left of the text
      // allows for equal characters of different lengths. "Monday" and "Mon," agree for 3 bytes.
      agreed = text.size() - rest.size();
    } else {
      if (AsciiToLower(name.front()) != AsciiToLower(rest.front())) break;
      name.remove_prefix(1);
      ++agreed;
    }
  }
  return agreed;
}

bool DateCharacters::StartsWith(std::string_view text, std::string_view name) const {
  if (!collation_) return StartsWithIgnoreCase(text, name);
  // Compares as many bytes of the text as the name has.
  return text.size() >= name.size() && collation_->tranncmp(text, name, name.size()) == 0;
}

}  // namespace admintool
