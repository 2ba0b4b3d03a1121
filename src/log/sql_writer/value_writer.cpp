/*
 * Builds SQL text in memory, from single numbers up to whole column values. LB_LogColValue chooses
 * between NULL, a variable and a literal; LB_LogValueString then writes the literal as hex, as an
 * escaped or quoted string, or as it is. Strings may arrive in pieces, and
 * hex_bytes_carry_forward_ remembers a character cut between two calls of LB_LogBuffer.
 * line_start_ is an index into text_, so the two are reset together.
 */
#include "log/sql_writer/value_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <utility>

#include "base/text/literal.h"
#include "base/text/number.h"
#include "base/text/trim.h"
#include "sql/quoting.h"
#include "storage/temp/stores/store.h"

namespace admintool {
namespace {

constexpr std::string_view kCommentStart = "--";
constexpr unsigned kBitsPerHexDigit = 4;
constexpr unsigned kHexDigitMask = 0xF;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < ' '; }
bool IsHighByte(char c) { return static_cast<signed char>(c) < 0; }

}  // namespace

void a_log_bytes::FlushTo(VStore& store) {
  store.write(text_);
  store.resetLineLength();
  Clear();
}

void a_log_bytes::Clear() {
  text_.clear();
  line_start_ = 0;
}

std::string a_log_bytes::Take() {
  line_start_ = 0;
  // The exchange leaves text_ empty for certain, which a plain move does not promise.
  return std::exchange(text_, {});
}

// The width is a minimum: 7 at width 3 gives "007", while 1234 keeps its four digits.
void a_log_bytes::PutDecimal(uint64_t number, size_t width) {
  std::array<char, kDecimalTextSize> digits{};
  const size_t count = std::to_chars(digits.begin(), digits.end(), number).ptr - digits.data();
  if (count < width) text_.append(width - count, '0');
  text_.append(digits.data(), count);
}

// The highest digit comes first, and the width decides how many there are: 0x1AB at width 2 gives
// the digits for A and B. More than 16 digits would shift by 64 bits or more, which is undefined.
void a_log_bytes::PutHex(uint64_t number, size_t width, std::string_view digits) {
  while (width-- > 0) Put(digits[number >> (width * kBitsPerHexDigit) & kHexDigitMask]);
}

void a_log_bytes::PutQuoted(std::string_view text, char quote) { AppendQuoted(text_, text, quote); }

void a_log_bytes::PutCommentText(std::string_view text) {
  while (!text.empty()) {
    const char c = text.front();
    text.remove_prefix(1);
    Put(c);
    // In "\r\n" only the "\n" ends the line, so "a\r\nb" becomes "a\r\n--b" with one marker. A
    // text that ends in a line break gets a marker too, which keeps whatever is put next inside a
    // comment.
    const bool ends_line = c == '\n' || (c == '\r' && !text.starts_with('\n'));
    if (ends_line && !TrimLeft(text, kSpaceOrTab).starts_with(kCommentStart)) Put(kCommentStart);
  }
}

void a_log_bytes::LB_LogNL() {
  Put('\n');
  if (style_.expand_nl) line_start_ = text_.size();
  if (style_.comment_nl) Put(kCommentStart);
}

void a_log_bytes::LB_LogBinary(std::string_view bytes) {
  // With no bytes there would be no digits after "0x", so the empty string is written instead.
  if (bytes.empty()) return Put("''");
  Put("0x");
  text_.reserve(text_.size() + 2 * bytes.size());
  print_binary_string(bytes, [&](std::string_view digits) { Put(digits); });
}

void a_log_bytes::LB_LogBuffer(std::string_view bytes, bool identifier) {
  // These bytes complete a character whose start was escaped by an earlier call. A piece may be
  // shorter than what is owed, so the rest stays in the counter.
  const size_t carried = std::min(hex_bytes_carry_forward_, bytes.size());
  PutEscaped(bytes.substr(0, carried));
  hex_bytes_carry_forward_ -= carried;
  bytes.remove_prefix(carried);

  const CharStepper& stepper = style_.collation != nullptr ? *style_.collation : OsCharStepper();
  const char quote = identifier ? '"' : '\'';
  const auto is_special = [&](char c) { return c == quote || c == '\\' || IsControl(c); };
  while (true) {
    const size_t plain = std::find_if(bytes.begin(), bytes.end(),
                                      [&](char c) { return is_special(c) || IsHighByte(c); }) -
                         bytes.begin();
    Put(bytes.substr(0, plain));
    bytes.remove_prefix(plain);
    if (bytes.empty()) return;

    const char lead = bytes.front();
    const size_t length = 1 + (IsHighByte(lead) ? stepper.nbytes_following(lead) : 0);
    const std::string_view character = bytes.substr(0, length);
    bytes.remove_prefix(character.size());
    // Counts the bytes still to come. If a piece ends after two bytes of a three-byte character,
    // substr yields 2, the carry becomes 1, and the next call escapes that byte first.
    hex_bytes_carry_forward_ = length - character.size();
    // Whoever reads the text may count characters otherwise, so no trailing byte may be special.
    if (lead == quote || lead == '\\') {
      text_.append(2, lead);
    } else if (character.size() < length || std::ranges::any_of(character, is_special)) {
      PutEscaped(character);
    } else {
      Put(character);
    }
  }
}

// The bytes of a value, inside the call that gives them its type if they need one.
template <typename PutBytes>
void a_log_bytes::PutConverted(uint32_t bit_length, const char* nchar_charset, PutBytes put_bytes) {
  // Bytes can only hold a multiple of 8 bits, so other lengths are cut to size: 12 bits arrive as
  // two bytes and get ",1,12)" after them. This test comes before the character set.
  if (bit_length % CHAR_BIT != 0) {
    Put("BIT_SUBSTR(");
    put_bytes();
    Put(",1,");
    PutDecimal(bit_length);
    Put(')');
  } else if (nchar_charset != nullptr) {
    Put("TO_NCHAR(");
    put_bytes();
    Put(',');
    PutQuoted(nchar_charset, '\'');
    Put(')');
  } else {
    put_bytes();
  }
}

void a_log_bytes::LB_LogValueString(const a_log_value& value) {
  // A null value writes nothing here. LB_LogColValue writes the NULL, so a direct caller has to
  // deal with it first.
  if (value.is_null) return;
  // Tested before the quoting flags, so binary, national and odd-length bit values take the hex
  // form whatever those flags say.
  if (value.binary || value.nchar_charset != nullptr || value.bitstr_bitlength % CHAR_BIT != 0) {
    PutConverted(value.bitstr_bitlength, style_.log_nchar_as_binary ? nullptr : value.nchar_charset,
                 [&] { LB_LogBinary(value.data); });
  } else if (style_.escape_chars && value.needs_quotes) {
    LB_LogQuote(value.identifier);
    LB_LogBuffer(value.data, value.identifier);
    EndString();
    LB_LogQuote(value.identifier);
  } else if (!style_.escape_chars && (value.needs_quotes || value.identifier)) {
    PutQuoted(value.data, value.identifier ? '"' : '\'');
  } else {
    Put(value.data);
  }
}

void a_log_bytes::LB_LogColValue(const a_column_value* value) {
  if (value == nullptr || value->data.is_null) return Put("NULL");
  if (!value->is_blob) return LB_LogValueString(value->data);
  // A long value is represented by the name of its variable, wrapped in the same conversion as a
  // literal would be.
  PutConverted(value->data.bitstr_bitlength, value->cd->nchar_charset,
               [&] { LB_LogVar(value->cd->column_nbr, value->val_id); });
}

void a_log_bytes::LB_LogVar(uint32_t column_nbr, a_val_id val_id) {
  // Indexed by val_id, so the order has to follow a_val_id. The role letter and the column number
  // form the name, such as n12 for column 12.
  constexpr std::array<std::string_view, VAL_VERIFY + 1> kRoles = {"", "n", "o", "v"};
  Put(kRoles[val_id]);
  PutDecimal(column_nbr);
}

void a_log_bytes::LB_LogSQL(const a_log_value& text) {
  if (style_.expand_nl) return LB_LogValueNL(text.data);
  Put(text.data);
}

void a_log_bytes::LB_LogValueNL(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      LB_LogNL();
    } else {
      Put(c);
    }
  }
}

void a_log_bytes::PutEscaped(std::string_view bytes) {
  print_hex_string(bytes, "", '\\', /*enclose=*/false, [&](std::string_view piece) { Put(piece); });
}

}  // namespace admintool
