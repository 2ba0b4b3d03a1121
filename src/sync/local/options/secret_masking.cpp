/*
 * Replaces secrets in option texts and command-line arguments with stars before they are shown.
 * MaskOptionSecrets walks a "name=value;" list, finds where each value ends and hands it to
 * MaskValue, which stars it out or, for a bracketed or quoted value, calls MaskOptionSecrets again
 * on the inside. MaskArgument decides by the preceding switch whether to star the whole argument,
 * mask it as an option list or leave it alone. The functions keep no state and return new strings.
 */
#include "sync/local/options/secret_masking.h"

#include "base/text/ascii.h"
#include "base/text/brackets.h"

namespace admintool::sync {
namespace {

// Long and short spellings are separate entries, compared without regard to case. A spelling
// absent from this table is shown in plain text.
constexpr std::string_view kSecretNames[] = {
    "TarvosPwd",         "MP",
    "NewTarvosPwd",      "MN",
    "AuthParms",         "ap",
    "Password",          "PWD",
    "http_password",     "http_proxy_password",
    "EncryptedPassword", "ENP",
};

bool IsAnyOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view candidate : words) {
    if (EqualsIgnoreCase(word, candidate)) return true;
  }
  return false;
}

std::string Stars(size_t count) { return std::string(count, '*'); }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The end of the value that starts at `at`: its closing quote (a doubled quote stands for one
// inside the value) or bracket, or the next ';'.
size_t ValueEnd(std::string_view text, size_t at) {
  // An empty value at the end of the text, as in "PWD=", ends where it starts.
  if (at >= text.size()) return at;
  char first = text[at];
  if (IsQuote(first)) {
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != first) continue;
      // In 'a''b';x the pair at 2 and 3 is skipped and the quote at 5 closes the value, so the
      // result is 6. Stopping at the first quote would cut a secret short.
      if (i + 1 < text.size() && text[i + 1] == first) {
        ++i;
        continue;
      }
      return i + 1;
    }
    // Without a closing quote the value takes the rest of the text, any ';' included.
    return text.size();
  }
  if (IsOpeningBracket(first)) {
    size_t close = FindPartner(text, at, ClosingBracket(first));
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  size_t semicolon = text.find(';', at);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

// `text` with every `quote` doubled, or with every doubled one made single.
std::string Requote(std::string_view text, char quote, bool doubling) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] != quote) continue;
    if (doubling) {
      result += quote;
    } else if (i + 1 < text.size() && text[i + 1] == quote) {
      // Skips the second quote of a pair, so it''s becomes it's.
      ++i;
    }
  }
  return result;
}

std::string MaskValue(std::string_view value, bool secret) {
  // Tested first, so that quotes and brackets around a secret are starred too: "a;b" with its
  // quotes becomes five stars.
  if (secret) return Stars(value.size());
  if (value.size() >= 2 && IsOpeningBracket(value.front())) {
    return value.front() + MaskOptionSecrets(value.substr(1, value.size() - 2)) + value.back();
  }
  // A quoted value may be an option list of its own, an address or extended options.
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    const char quote = value.front();
    // One level of doubling is removed before the inner list is read, else its own quoted values
    // would end at the wrong place. The value "PWD=""a;b""" is read as PWD="a;b" and comes back as
    // "PWD=*****".
    const std::string inner = Requote(value.substr(1, value.size() - 2), quote, false);
    const std::string masked = MaskOptionSecrets(inner);
    // With nothing masked, the text goes back exactly as written instead of being requoted.
    if (masked == inner) return std::string(value);
    return quote + Requote(masked, quote, true) + quote;
  }
  return std::string(value);
}

}  // namespace

bool IsSecretOption(std::string_view name) {
  // A name after "; " still carries its blank, so it is trimmed before the comparison. A name of
  // blanks only becomes empty; passing npos to substr would throw.
  name = name.substr(name.find_first_not_of(" \t") == std::string_view::npos
                         ? name.size()
                         : name.find_first_not_of(" \t"));
  while (!name.empty() && IsAsciiSpace(name.back())) name.remove_suffix(1);
  for (std::string_view secret : kSecretNames) {
    if (EqualsIgnoreCase(name, secret)) return true;
  }
  return false;
}

// In "uid=dba;PWD=sql" the first pass copies up to position 8, and the second finds the name PWD
// and turns sql into three stars. Each pass moves past at least one character, so the loop ends.
std::string MaskOptionSecrets(std::string_view options) {
  std::string masked;
  size_t at = 0;
  while (at < options.size()) {
    size_t equals = options.find('=', at);
    size_t semicolon = options.find(';', at);
    // With no ';' left, semicolon is npos, the largest value, so the comparison is false and the
    // last pair is still read as a pair.
    if (equals == std::string_view::npos || semicolon < equals) {
      // A word without a value: kept as it is.
      size_t end = semicolon == std::string_view::npos ? options.size() : semicolon + 1;
      masked += options.substr(at, end - at);
      at = end;
      continue;
    }
    std::string_view name = options.substr(at, equals - at);
    size_t start = equals + 1;
    while (start < options.size() && options[start] == ' ') ++start;
    size_t end = ValueEnd(options, start);
    // The name, the '=' and the blanks after it are copied as written; only the value goes through
    // MaskValue.
    masked += options.substr(at, start - at);
    masked += MaskValue(options.substr(start, end - start), IsSecretOption(name));
    at = end;
    size_t next = options.find(';', at);
    size_t stop = next == std::string_view::npos ? options.size() : next + 1;
    masked += options.substr(at, stop - at);  // blanks after a quoted value, and the ';'
    at = stop;
  }
  return masked;
}

// Expects the switch and its value as separate arguments. Switches match in any case, and an empty
// `previous` matches none, so the argument is returned unchanged.
std::string MaskArgument(std::string_view previous, std::string_view argument, bool hide_conn_str,
                         bool hide_tv_pwd) {
  // Comes before the flags are looked at, so neither of them can reveal this value.
  if (IsAnyOf(previous, {"-ek"})) return Stars(argument.size());
  if (hide_conn_str && IsAnyOf(previous, {"-c"})) return Stars(argument.size());
  if (hide_tv_pwd) {
    if (IsAnyOf(previous, {"-mp", "-mn", "-mv", "-ap"})) return Stars(argument.size());
    // Only the secret values inside are starred, which leaves the other extended options readable
    // in the log.
    if (IsAnyOf(previous, {"-e", "-eu"})) return MaskOptionSecrets(argument);
  }
  return std::string(argument);
}

}  // namespace admintool::sync
