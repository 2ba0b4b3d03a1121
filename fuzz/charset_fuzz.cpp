// Any bytes between any two character sets convert the same however they are cut.

#include <cstdlib>

#include "../tests/support/conversion_pieces.h"
#include "locale/charset/conversion_file.h"
#include "locale/charset/ut_locale.h"

using namespace admintool;

// Picks two character sets, flags and piece sizes from the leading bytes, then converts the
// remaining text once whole and once in pieces with the same converter. Both results must be
// equal, and the whole one must fit the size the converter predicts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader({data, size});
  const auto charset = [&] {
    return &AllCharsets()[reader.Read<uint8_t>() % AllCharsets().size()];
  };
  // Braces evaluate from left to right, so the bytes are read in a fixed order. The second value
  // gets 1 added and ranges from 1 to 256.
  const auto cuts = [&] { return test::Cuts{reader.Read<uint8_t>(), reader.Read<uint8_t>() + 1u}; };

  const CharsetInfo* dest = charset();
  const CharsetInfo* src = charset();
  CharsetConverter converter(&Locale, dest, src);
  converter.stop_at() = reader.Read<uint8_t>() & CharsetConversionFlags::kAll;
  const test::Cuts input_cuts = cuts();
  const test::Cuts output_cuts = cuts();
  const std::string_view text = reader.ReadText(reader.remaining());

  test::Converted whole;
  whole.result = converter.Convert(whole.text, text);
  if (whole.text.size() > converter.conv().max_dest_size(text.size())) std::abort();
  if (test::ConvertInPieces(converter, text, input_cuts, output_cuts) != whole) std::abort();

  FindConversionFileTable(AsBytes(text), dest, src);
  return 0;
}
