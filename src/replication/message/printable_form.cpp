#include "replication/message/printable_form.h"

#include <algorithm>
#include <optional>

#include "base/text/ascii.h"
#include "replication/message/format.h"

namespace admintool {
namespace {

constexpr char kFirst = '!';
constexpr char kLast = '~';
constexpr size_t kAlphabetSize = kLast - kFirst + 1;

// White space, and the one character that stands for each.
constexpr std::string_view kSpaces = " \t\n\r";
constexpr std::string_view kSpaceCodes = "`[|]";
// With one more character, these stand for the bytes from 0, from 94 and from 188.
constexpr std::string_view kLeads = "{}\\";
// With one more character: the byte before this, 1 to 94 times more.
constexpr char kRepeat = '~';

constexpr size_t kNone = std::string_view::npos;

bool IsPrintable(char c) { return c >= kFirst && c <= kLast; }
char Digit(size_t value) { return static_cast<char>(kFirst + value); }

void AppendByte(char c, std::string& printable) {
  if (const size_t space = kSpaces.find(c); space != kNone) {
    printable += kSpaceCodes[space];
  } else if (IsPrintable(c) && c != kRepeat && kSpaceCodes.find(c) == kNone &&
             kLeads.find(c) == kNone) {
    printable += c;
  } else {
    const auto byte = static_cast<uint8_t>(c);
    printable += {kLeads[byte / kAlphabetSize], Digit(byte % kAlphabetSize)};
  }
}

size_t FindHeader(std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    run = HexDigitValue(text[i]) >= 0 ? run + 1 : 0;
    if (run == kMessageHeaderSize) return i + 1 - run;
  }
  return kNone;
}

// Undoes a two-character code; false for one that cannot be.
bool DecodePair(char lead, char digit, std::string& plain) {
  const size_t value = digit - kFirst;
  if (lead == kRepeat) {
    plain.append(value + 1, plain.back());
    return true;
  }
  const size_t byte = kLeads.find(lead) * kAlphabetSize + value;
  plain += static_cast<char>(byte);
  return byte <= UINT8_MAX;
}

// White space is not part of the form, so a carrier may break the text into lines.
MSGRET Decode(std::string_view text, size_t limit, std::string& plain) {
  char lead = '\0';
  for (const char c : text) {
    if (IsAsciiSpace(c)) continue;
    if (!IsPrintable(c)) return MSG_CORRUPT;
    if (lead != '\0') {
      if (!DecodePair(lead, c, plain)) return MSG_CORRUPT;
      lead = '\0';
    } else if (c == kRepeat || kLeads.find(c) != kNone) {
      lead = c;
    } else {
      const size_t space = kSpaceCodes.find(c);
      plain += space != kNone ? kSpaces[space] : c;
    }
    if (plain.size() >= limit) return MSG_TOO_LONG;
  }
  return lead == '\0' ? MSG_SUCCESS : MSG_CORRUPT;
}

}  // namespace

void AppendPrintable(std::string_view plain, std::string& printable) {
  while (!plain.empty()) {
    const size_t run = std::min(plain.substr(0, kAlphabetSize + 1).find_first_not_of(plain.front()),
                                std::min(plain.size(), kAlphabetSize + 1));
    AppendByte(plain.front(), printable);
    const bool collapse = run > 3;
    if (collapse) printable += {kRepeat, Digit(run - 2)};
    plain.remove_prefix(collapse ? run : 1);
  }
}

uint16_t PrintableSum(std::string_view plain) {
  uint16_t sum = 0;
  for (const char c : plain) sum += static_cast<uint8_t>(c);
  return sum;
}

MSGRET ReadPrintableForm(std::string_view stored, size_t limit, std::string& message) {
  const size_t start = FindHeader(stored);
  if (start == kNone) return MSG_CORRUPT;
  stored.remove_prefix(start);
  message.clear();
  if (const MSGRET result = Decode(stored.substr(0, stored.find('\0')), limit, message))
    return result;

  if (message.size() < kMessageHeaderSize + kPrintableSumSize) return MSG_CORRUPT;
  const size_t length = message.size() - kPrintableSumSize;
  const std::optional<uint64_t> sum = ParseHexField(std::string_view(message).substr(length));
  message.resize(length);
  return sum == PrintableSum(message) ? MSG_SUCCESS : MSG_CORRUPT;
}

}  // namespace admintool
