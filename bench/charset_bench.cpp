// Character-set conversion against the C library's iconv.

#include <iconv.h>

#include <cstdlib>
#include <string>

#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"
#include "support/compare.h"

namespace admintool {
namespace {

// The least length of the UTF-8 text; the converted input may be shorter or longer.
constexpr size_t kTextSize = 1 << 20;
constexpr int kRounds = 200;

constexpr std::string_view kWestern =
    "Les élèves français mangent à côté de l'hôtel, während die Bücher größer werden. ";
// Holds characters that no single-byte code page here has, so it is paired with Unicode encodings
// only.
constexpr std::string_view kMixed = "Order 1742: Москва, 東京都の倉庫から出荷しました 😀, Αθήνα. ";

// The constructor takes the target first and the source second, the reverse of this function's
// parameters.
CharsetConverter ConverterOf(const char* from, const char* to) {
  return CharsetConverter(&Locale, UTLocale::GetCharsetInfoFromLabel(to),
                          UTLocale::GetCharsetInfoFromLabel(from));
}

void ComparePair(const char* from, const char* to, const char* kind, std::string_view phrase) {
  // Grows by whole phrases, so no multibyte character is cut at the end.
  std::string text;
  while (text.size() < kTextSize) text += phrase;
  std::string input, expected;
  // Input and expected output both come from the same UTF-8 text, so the phrase must exist in both
  // character sets. As our converter makes `expected`, the peer's check also shows that the two
  // sides agree.
  ConverterOf("UTF-8", from).Convert(input, text);
  ConverterOf("UTF-8", to).Convert(expected, text);
  // Exactly as long as the right result, so both sides get the same room and the comparison covers
  // all of it.
  std::string output(expected.size(), '\0');

  const auto ours = [&] {
    // One converter serves all rounds, as one iconv_t does for the peer, so setup is counted once.
    CharsetConverter converter = ConverterOf(from, to);
    for (int round = 0; round < kRounds; ++round) {
      converter.Convert(output.data(), output.size(), nullptr, input.data(), input.size());
    }
    if (output != expected) std::abort();
  };
  const auto peer = [&] {
    const iconv_t converter = iconv_open(to, from);
    for (int round = 0; round < kRounds; ++round) {
      // iconv moves the pointers and lowers the counts as it goes, so each round needs fresh ones.
      char* in = input.data();
      char* out = output.data();
      size_t left = input.size(), room = output.size();
      iconv(converter, &in, &left, &out, &room);
    }
    iconv_close(converter);
    if (output != expected) std::abort();
  };
  bench::Compare(std::string(from) + " to " + to + ", " + kind, ours, "iconv", peer);
}

}  // namespace
}  // namespace admintool

int main() {
  using namespace admintool;
  ComparePair("UTF-8", "UTF-16LE", "Western", kWestern);
  ComparePair("UTF-8", "UTF-16LE", "mixed", kMixed);
  ComparePair("UTF-16LE", "UTF-8", "Western", kWestern);
  ComparePair("UTF-16LE", "UTF-8", "mixed", kMixed);
  ComparePair("CP1252", "CP850", "Western", kWestern);
  ComparePair("CP1252", "UTF-16LE", "Western", kWestern);
  ComparePair("CP1252", "UTF-8", "Western", kWestern);
  ComparePair("UTF-8", "CP1252", "Western", kWestern);
}
