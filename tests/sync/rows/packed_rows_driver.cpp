// packed_rows pack|unpack TABLE [FLAGS]: turns lines of words (sync/rows/row_text.h) into packed
// rows in hexadecimal, one a line, or the reverse.
// packed_rows pieces|value PIECE: turns a long value in hexadecimal into its pieces of at most
// PIECE bytes, or the reverse.
// A line that cannot be turned, or one with bytes left over, gives "error" in its place and the
// exit status 6 at the end.
#include <iostream>
#include <string>

#include "sync/rows/long_values.h"
#include "sync/rows/row_text.h"

using namespace admintool;
using namespace admintool::row_text;

namespace {

std::optional<std::string> Pack(const std::vector<Column>& table, rp_flags flags,
                                std::string_view line) {
  const auto row = PackRow(table, Split(line, ' '), flags);
  if (!row) return std::nullopt;
  return HexWord(*row).substr(1);
}

std::optional<std::string> Unpack(const std::vector<Column>& table, rp_flags flags,
                                  std::string_view line) {
  const auto bytes = Hex("x" + std::string(line));
  if (!bytes) return std::nullopt;
  const auto row = UnpackRow(table, *bytes, flags);
  if (!row || row->used != bytes->size()) return std::nullopt;
  std::string words;
  for (const std::string& word : row->words) words += (words.empty() ? "" : " ") + word;
  return words;
}

std::optional<std::string> Pieces(size_t piece, std::string_view line) {
  const auto value = Hex("x" + std::string(line));
  if (!value) return std::nullopt;
  std::vector<uint8_t> pieces;
  AppendLongValue(pieces, *value, piece);
  return HexWord(pieces).substr(1);
}

std::optional<std::string> Value(std::string_view line) {
  const auto pieces = Hex("x" + std::string(line));
  if (!pieces) return std::nullopt;
  ByteReader reader(*pieces);
  const auto value = ReadLongValue(reader, SIZE_MAX);
  if (!value || !reader.at_end()) return std::nullopt;
  return HexWord(*value).substr(1);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRefused = 6;
  const std::string_view command = argc >= 3 ? argv[1] : "";
  const bool rows = command == "pack" || command == "unpack";
  const std::optional<std::vector<Column>> table = rows ? ParseTable(argv[2]) : std::nullopt;
  if (rows ? !table : command != "pieces" && command != "value") {
    std::cerr << "usage: packed_rows pack|unpack TABLE [FLAGS], or pieces|value PIECE\n";
    return 1;
  }
  const auto flags = static_cast<rp_flags>(rows && argc >= 4 ? std::stoi(argv[3]) : 0);
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::optional<std::string> out;
    if (command == "pack") out = Pack(*table, flags, line);
    if (command == "unpack") out = Unpack(*table, flags, line);
    if (command == "pieces") out = Pieces(std::stoul(argv[2]), line);
    if (command == "value") out = Value(line);
    if (!out) status = kRefused;
    std::cout << out.value_or("error") << '\n';
  }
  return status;
}
