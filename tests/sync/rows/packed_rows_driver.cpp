// packed_rows pack|unpack TABLE [FLAGS]: turns lines of words (sync/rows/row_text.h) into packed
// rows in hexadecimal, one a line, or the reverse. A line that cannot be turned, or a row with
// bytes left over, gives "error" in its place and the exit status 6 at the end.
#include <iostream>
#include <string>

#include "sync/rows/row_text.h"

using namespace admintool;
using namespace admintool::row_text;

int main(int argc, char** argv) {
  constexpr int kRefused = 6;
  const std::optional<std::vector<Column>> table = argc >= 3 ? ParseTable(argv[2]) : std::nullopt;
  if (!table) {
    std::cerr << "usage: packed_rows pack|unpack TABLE [FLAGS]\n";
    return 1;
  }
  const auto flags = static_cast<rp_flags>(argc >= 4 ? std::stoi(argv[3]) : 0);
  const bool pack = std::string_view(argv[1]) == "pack";
  int status = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::optional<std::string> out;
    if (pack) {
      if (const auto row = PackRow(*table, Split(line, ' '), flags)) out = HexWord(*row).substr(1);
    } else if (const auto bytes = Hex("x" + line)) {
      const auto row = UnpackRow(*table, *bytes, flags);
      if (row && row->used == bytes->size()) {
        out.emplace();
        for (const std::string& word : row->words) *out += (out->empty() ? "" : " ") + word;
      }
    }
    if (!out) status = kRefused;
    std::cout << out.value_or("error") << '\n';
  }
  return status;
}
