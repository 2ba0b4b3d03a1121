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
  unwritten_ += piece;
  const size_t length = WholeCharacters(unwritten_);
  PutEscaped(std::string_view(unwritten_).substr(0, length));
  unwritten_.erase(0, length);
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

void RowWriter::PutHex(std::string_view bytes) {
  print_binary_string(bytes, [this](std::string_view digits) { output_.put(digits); });
}

// The escaping takes the bytes of a two-byte character singly, so only longer ones stay together.
size_t RowWriter::WholeCharacters(std::string_view text) const {
  size_t length = 0;
  while (length < text.size()) {
    const size_t following =
        attributes_[static_cast<uint8_t>(text[length])] & char_attribute::kFollowingBytes;
    const size_t step = following < 2 ? 1 : 1 + following;
    if (length + step > text.size()) break;
    length += step;
  }
  return length;
}

}  // namespace admintool
