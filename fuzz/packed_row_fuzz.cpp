// The input as a table and a packed row of it: a column count, a byte per column (the domain,
// and bit 7 for nullable), then the row and the pieces of its long values. What reads must read
// the same once written again.
#include <cstdlib>

#include "sync/rows/long_values.h"
#include "sync/rows/row_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  using namespace admintool::row_text;
  constexpr unsigned kMostColumns = 24;
  constexpr uint8_t kNullable = 0x80;
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] % kMostColumns, size - 1);
  std::vector<Column> table;
  for (size_t i = 1; i <= count; ++i) {
    const auto domain = static_cast<a_defined_domain>((data[i] & ~kNullable) % LAST_DOMAIN);
    if (RPIsColumnDomain(domain)) table.push_back({domain, (data[i] & kNullable) != 0});
  }
  // An exact copy, so that a read past the row's end is seen.
  const std::vector<uint8_t> row(data + 1 + count, data + size);
  const auto read = UnpackRow(table, row);
  if (!read) return 0;

  ByteReader rest(ByteView(row).subspan(read->used));
  for (size_t i = 0; i < table.size() && rest.ok(); ++i) {
    if (FormOf(table[i].domain) != Form::kLong || read->words[i] == "null") continue;
    const auto value = ReadLongValue(rest, size);
    if (!value) break;
    std::vector<uint8_t> pieces;
    AppendLongValue(pieces, *value, value->size() % kLongPieceMost + 1);
    ByteReader again(pieces);
    if (ReadLongValue(again, size) != value || !again.at_end()) std::abort();
  }

  const std::vector<std::string_view> words(read->words.begin(), read->words.end());
  const auto written = PackRow(table, words);
  if (!written) return 0;  // a number beyond what its text can say again
  const auto again = UnpackRow(table, *written);
  if (!again || again->words != read->words || again->used != written->size() ||
      PackRow(table, {again->words.begin(), again->words.end()}) != written) {
    std::abort();
  }
  return 0;
}
