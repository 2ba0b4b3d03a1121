#include "dbserver/transfer/row_reader.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "dbserver/transfer/field_spool.h"

namespace dbserver {
namespace {

using admintool::HexDigitValue;

constexpr char kQuote = '\'';
constexpr std::string_view kBinaryPrefix = "0x";
constexpr int kHexRadix = 16;
constexpr std::string_view kBadBinary =
    "A binary value needs two hexadecimal digits for each byte.";

// Negative unless both are hexadecimal digits.
int ByteOf(char high, char low) {
  const int sixteens = HexDigitValue(high);
  const int ones = HexDigitValue(low);
  return sixteens < 0 || ones < 0 ? -1 : sixteens * kHexRadix + ones;
}

// Replaces "0x" and its digits with their bytes.
bool DecodeBinary(std::string& text) {
  if (text.size() % 2 != 0) return false;
  size_t size = 0;
  for (size_t i = kBinaryPrefix.size(); i < text.size(); i += 2) {
    const int byte = ByteOf(text[i], text[i + 1]);
    if (byte < 0) return false;
    text[size++] = static_cast<char>(byte);
  }
  text.resize(size);
  return true;
}

}  // namespace

Status RowReader::Read(Field& field, FieldSpool* spool) {
  field.bytes.clear();
  spooling_ = {.spool = spool};
  if (Accept(kQuote)) {
    field.kind = Field::Kind::kText;
    ReadQuoted(field.bytes);
    if (spooling_.active) Spill(field.bytes, field.bytes.size());
    Accept('\r');
  } else {
    TRY(ReadBare(field));
  }
  TRY(spooling_.status);
  field.spooled = spooling_.active;
  field.ends_row = Accept('\n');
  if (field.ends_row || Accept(',')) return {};
  return Fail(Code::kConversion, AtEnd() ? "The file ends in the middle of the row."
                                         : "A value goes on behind its closing quote.");
}

int RowReader::Peek() {
  const admintool::ByteView piece = input_.next_piece();
  return piece.empty() ? kEnd : piece.front();
}

bool RowReader::Accept(char c) {
  if (Peek() != static_cast<uint8_t>(c)) return false;
  input_.bump(1);
  return true;
}

void RowReader::ReadUntil(char first_stop, char second_stop, std::string& bytes) {
  while (!AtEnd()) {
    const auto* begin = reinterpret_cast<const char*>(input_.ptr());
    const auto* end = reinterpret_cast<const char*>(input_.lim());
    const char* stop =
        std::find_if(begin, end, [=](char c) { return c == first_stop || c == second_stop; });
    bytes.append(begin, stop - begin);
    input_.bump(stop - begin);
    SpillIfLong(bytes);
    if (stop != end) return;
  }
}

// Up to and including the closing quote, or to the end of the file.
void RowReader::ReadQuoted(std::string& bytes) {
  for (;;) {
    ReadUntil(kQuote, escape_, bytes);
    if (Accept(escape_)) {
      ReadEscape(bytes);
    } else if (Accept(kQuote) && Accept(kQuote)) {
      bytes += kQuote;
    } else {
      return;
    }
  }
}

Status RowReader::ReadBare(Field& field) {
  std::string& bytes = field.bytes;
  spooling_.bare = true;
  ReadUntil(',', '\n', bytes);
  if (bytes.ends_with('\r') && Peek() == '\n') bytes.pop_back();
  if (spooling_.active) return FinishSpooledBare(field);
  field.kind = bytes.empty() ? Field::Kind::kNull : Field::Kind::kText;
  if (!bytes.starts_with(kBinaryPrefix) || AtEnd()) return {};
  field.kind = Field::Kind::kBinary;
  if (DecodeBinary(bytes)) return {};
  return Fail(Code::kConversion, kBadBinary);
}

// At the end of the file the field counts as a text, as one read whole does, and the row fails for
// its lack of an end.
Status RowReader::FinishSpooledBare(Field& field) {
  field.kind = Field::Kind::kText;
  if (spooling_.binary && AtEnd()) return {};
  Spill(field.bytes, field.bytes.size());
  if (!spooling_.binary) return {};
  if (spooling_.bad_digit || !field.bytes.empty()) return Fail(Code::kConversion, kBadBinary);
  field.kind = Field::Kind::kBinary;
  return {};
}

// A bare field keeps its last byte until its end is known. Once the spool has failed, the rest of
// the field is still taken out of memory, and only read to its end.
void RowReader::SpillIfLong(std::string& bytes) {
  Spooling& spooling = spooling_;
  if (spooling.spool == nullptr || bytes.size() < kLongField) return;
  if (!spooling.active) {
    spooling.active = true;
    spooling.spool->Clear();
    spooling.binary = spooling.bare && bytes.starts_with(kBinaryPrefix);
    if (spooling.binary) bytes.erase(0, kBinaryPrefix.size());
  }
  Spill(bytes, bytes.size() - (spooling.bare ? 1 : 0));
}

// Moves the first `count` bytes of the field to the spool. Of binary digits, only whole pairs go,
// as their bytes; after a pair that is no byte, the digits are only counted.
void RowReader::Spill(std::string& bytes, size_t count) {
  Spooling& spooling = spooling_;
  size_t size = count;
  if (spooling.binary) {
    count -= count % 2;
    size = 0;
    for (size_t i = 0; i < count && !spooling.bad_digit; i += 2) {
      const int byte = ByteOf(bytes[i], bytes[i + 1]);
      spooling.bad_digit = byte < 0;
      bytes[size++] = static_cast<char>(byte);
    }
    if (spooling.bad_digit) size = 0;
  }
  if (spooling.status.ok()) spooling.status = spooling.spool->Append({bytes.data(), size});
  bytes.erase(0, count);
}

// What follows an escape character. One that begins no escape stands for itself.
void RowReader::ReadEscape(std::string& bytes) {
  if (Accept(escape_) || !Accept('x')) {
    bytes += escape_;
    return;
  }
  std::string digits;
  while (digits.size() < 2 && !AtEnd() && HexDigitValue(static_cast<char>(Peek())) >= 0) {
    digits += static_cast<char>(Peek());
    input_.bump(1);
  }
  if (digits.size() == 2) {
    bytes += static_cast<char>(ByteOf(digits[0], digits[1]));
  } else {
    bytes += Concat(escape_, 'x', digits);
  }
}

}  // namespace dbserver
