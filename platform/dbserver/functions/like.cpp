/*
 * Decides whether a text matches a LIKE pattern. IsLike builds a Matcher and asks it once, and
 * under blank padding a second time without the text's trailing blanks. Matches walks along text
 * and pattern together, a character at a time as TextRules measures them, while MatchesElement
 * takes elements off the pattern. The Matcher keeps only views and a reference, so the escape and
 * the rules must outlive it.
 */
#include "dbserver/functions/like.h"

#include <optional>

namespace dbserver {
namespace {

class Matcher {
 public:
  Matcher(std::string_view escape, Family family, const TextRules& rules)
      : escape_(escape), family_(family), rules_(rules) {}

  // Every other element matches exactly one character, so only the last "%" ever needs to give way.
  bool Matches(std::string_view text, std::string_view pattern) const {
    std::optional<std::string_view> retry_pattern;
    std::string_view retry_text;
    while (!text.empty()) {
      if (SeesWildcard(pattern)) {
        pattern.remove_prefix(1);
        retry_pattern = pattern;
        retry_text = text;
      } else if (pattern.empty() || !MatchesElement(Take(text), pattern)) {
        if (!retry_pattern) return false;
        // The "%" swallows one more character and the rest is tried again. With "aab" and "%ab",
        // the second "a" fails against "b", so matching restarts at "ab" and succeeds.
        Take(retry_text);
        text = retry_text;
        pattern = *retry_pattern;
      }
    }
    while (SeesWildcard(pattern)) pattern.remove_prefix(1);
    return pattern.empty();
  }

 private:
  std::string_view Take(std::string_view& text) const {
    const std::string_view character = text.substr(0, rules_.BytesOf(text, 1, family_));
    text.remove_prefix(character.size());
    return character;
  }

  bool SeesWildcard(std::string_view pattern) const {
    return pattern.starts_with('%') && escape_ != "%";
  }

  int Compare(std::string_view a, std::string_view b) const {
    return rules_.Compare(a, b, family_);
  }

  // Takes the element off the pattern.
  bool MatchesElement(std::string_view character, std::string_view& pattern) const {
    const std::string_view element = Take(pattern);
    // Comes before the tests for "_" and "[", so that an escaped one is literal. An escape that
    // ends the pattern stands for itself.
    if (element == escape_ && !pattern.empty()) return Compare(character, Take(pattern)) == 0;
    if (element == "_") return true;
    if (element == "[") {
      if (const std::optional<bool> found = MatchesClass(character, pattern)) return *found;
    }
    return Compare(character, element) == 0;
  }

  // No answer, and nothing taken, if the bracket is never closed.
  std::optional<bool> MatchesClass(std::string_view character, std::string_view& pattern) const {
    std::string_view rest = pattern;
    const bool negated = rest.starts_with('^');
    rest.remove_prefix(negated ? 1 : 0);
    bool found = false;
    while (!rest.starts_with(']')) {
      if (rest.empty()) return std::nullopt;
      const std::string_view first = Take(rest);
      std::string_view last = first;
      // A "-" just before the closing bracket is no range: "[a-]" matches "a" or "-".
      if (rest.size() > 1 && rest[0] == '-' && rest[1] != ']') {
        rest.remove_prefix(1);
        last = Take(rest);
      }
      found = found || (Compare(character, first) >= 0 && Compare(character, last) <= 0);
    }
    pattern = rest.substr(1);
    return found != negated;
  }

  std::string_view escape_;
  Family family_;
  const TextRules& rules_;
};

}  // namespace

bool IsLike(std::string_view text, std::string_view pattern, std::string_view escape, Family family,
            const TextRules& rules) {
  const Matcher matcher(escape, family, rules);
  // Only the text is trimmed. The first try is still needed for patterns that themselves end in
  // blanks.
  return matcher.Matches(text, pattern) || (rules.blank_padding() && IsText(family) &&
                                            matcher.Matches(WithoutTrailingBlanks(text), pattern));
}

}  // namespace dbserver
