#include "storage/data_file/row_writer.h"

#include "base/text/literal.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

constexpr uint8_t kQuote = '\'';

const uint8_t* AttributesOf(const CharsetInfo* charset) {
  const a_packed_collation_order* order =
      (charset != nullptr ? charset : Locale.OSCharset())->get_packed_collation();
  return (order != nullptr ? order : UTLocale::AsciiCharset()->get_packed_collation())->flags;
}

}  // namespace

RowWriter::RowWriter(UTOStream& output, char escape_char, const CharsetInfo* charset)
    : output_(output), escape_char_(escape_char), attributes_(AttributesOf(charset)) {}

void RowWriter::Text(std::string_view value) {
  StartField();
  output_.put(kQuote);
  PutEscaped(value);
  output_.put(kQuote);
}

void RowWriter::Binary(std::string_view value) {
  StartField();
  output_.put(value.empty() ? "''" : "0x");
  PutHex(value);
}

void RowWriter::StartLongValue(std::string_view piece, bool binary) {
  StartField();
  long_value_is_binary_ = binary;
  output_.put(binary ? "0x" : "'");
  ContinueLongValue(piece);
}

void RowWriter::ContinueLongValue(std::string_view piece) {
  if (long_value_is_binary_) return PutHex(piece);
  if (!unwritten_.empty()) {
    // The held character with enough of the piece to complete it, then the piece from there.
    constexpr size_t kLongestCharacter = 4;
    const size_t held = unwritten_.size();
    unwritten_ += piece.substr(0, kLongestCharacter);
    const size_t printed = PutEscapedPiece(unwritten_);
    if (printed < held) {
      unwritten_.append(piece.substr(std::min(piece.size(), kLongestCharacter)));
      unwritten_.erase(0, printed);
      return;
    }
    piece.remove_prefix(printed - held);
    unwritten_.clear();
  }
  unwritten_ = piece.substr(PutEscapedPiece(piece));
}

void RowWriter::EndLongValue() {
  if (long_value_is_binary_) return;
  PutEscaped(unwritten_);
  unwritten_.clear();
  output_.put(kQuote);
}

void RowWriter::PutEscaped(std::string_view text) {
  print_ascii_string(
      text, "'", escape_char_, /*enclose=*/false, /*double_quotes=*/true,
      [this](std::string_view piece) { output_.put(piece); }, attributes_);
}

size_t RowWriter::PutEscapedPiece(std::string_view text) {
  return print_ascii_piece(
      text, "'", escape_char_, /*double_quotes=*/true,
      [this](std::string_view piece) { output_.put(piece); }, attributes_);
}

void RowWriter::PutHex(std::string_view bytes) {
  print_binary_string(bytes, [this](std::string_view digits) { output_.put(digits); });
}

}  // namespace admintool
