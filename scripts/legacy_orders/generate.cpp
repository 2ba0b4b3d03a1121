// Writes the built-in orders of the legacy collations. Each starts from the tables of its character
// set, and gets its weights from ICU's order for its language. Made for ICU 72.
#include <icuext.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/text/ascii.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/legacy_orders.h"

namespace admintool {
namespace {

enum Style {
  kLanguage,       // the language's alphabet; ignoring case also ignores its mere accents
  kAccents,        // the same, but accents always count
  kTurkish,        // dotted and dotless i are two letters, each with its own capital
  kTurkishOneI,    // ignoring case makes them one letter
  kBinary,         // by byte value
  kBinaryEnglish,  // by byte value, with case for ASCII only
  kEbcdic,         // by the character's EBCDIC code
};

struct Recipe {
  std::string_view label;
  Style style;
  const char* locale = "";
};

// clang-format off
constexpr Recipe kRecipes[] = {
    {"1250LATIN2", kLanguage, "cs"}, {"1250POL", kLanguage, "pl"}, {"1251CYR", kLanguage, "uk"},
    {"1252DEU", kLanguage, "de@collation=phonebook"}, {"1252LATIN1", kLanguage},
    {"1252LT1ACC", kAccents}, {"1252NOR", kLanguage, "nb"}, {"1252SPA", kLanguage, "es"},
    {"1252SWEFIN", kLanguage, "sv"}, {"1252BIN", kBinary}, {"1253ELL", kLanguage, "el"},
    {"1254TRK", kTurkish, "tr"}, {"1254TRKALT", kTurkishOneI, "tr"}, {"1255HEB", kLanguage, "he"},
    {"1256ARA", kLanguage, "ar"}, {"1257LIT", kLanguage, "lt"},
    {"437EBCDIC", kEbcdic}, {"437ESP", kLanguage, "es"}, {"437LATIN1", kLanguage},
    {"819DAN", kLanguage, "da"}, {"819ESP", kLanguage, "es"}, {"819ISL", kLanguage, "is"},
    {"819LATIN1", kLanguage}, {"819NOR", kLanguage, "nb"}, {"819SVE", kLanguage, "sv"},
    {"850DAN", kLanguage, "da"}, {"850ESP", kLanguage, "es"}, {"850ISL", kLanguage, "is"},
    {"850LATIN1", kLanguage}, {"850NOR", kLanguage, "nb"}, {"850SVE", kLanguage, "sv"},
    {"852CYR", kLanguage, "sr"}, {"852LATIN2", kLanguage, "cs"}, {"852POL", kLanguage, "pl"},
    {"855CYR", kLanguage, "uk"}, {"856HEB", kLanguage, "he"}, {"857TRK", kTurkish, "tr"},
    {"860LATIN1", kLanguage}, {"861ISL", kLanguage, "is"}, {"862HEB", kLanguage, "he"},
    {"863LATIN1", kLanguage}, {"865NOR", kLanguage, "nb"}, {"866RUS", kLanguage, "ru"},
    {"869ELL", kLanguage, "el"}, {"874THAIBIN", kBinary}, {"920TRK", kTurkish, "tr"},
    {"932JPN", kBinary}, {"936ZHO", kBinary}, {"949KOR", kBinary}, {"950TWN", kBinary},
    {"950ZHO_HK", kBinary}, {"950ZHO_TW", kBinary}, {"EUC_CHINA", kBinary}, {"EUC_JAPAN", kBinary},
    {"EUC_KOREA", kBinary}, {"EUC_TAIWAN", kBinary},
    {"ISO1LATIN1", kLanguage}, {"ISO9LATIN1", kLanguage}, {"ISO_1", kAccents},
    {"ISO_BINENG", kBinaryEnglish}, {"UTF8", kBinary}, {"UTF8BIN", kBinary}, {"CESU8BIN", kBinary},
    {"SJIS", kBinary}, {"SJIS2", kBinary}, {"WIN_LATIN1", kLanguage},
    {"WIN_LATIN5", kTurkish, "tr"}, {"internal", kAccents}, {kLegacyNcharOrderLabel, kBinary},
};
// clang-format on

constexpr char16_t kDotlessI = u'\u0131';
constexpr char16_t kDottedCapitalI = u'\u0130';

void Check(UErrorCode status) {
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

// Makes the order of one recipe.
class OrderMaker {
 public:
  OrderMaker(const Recipe& recipe, const CharsetInfo& charset)
      : recipe_(recipe), charset_(charset), order_(*charset.get_packed_collation()) {}

  a_packed_collation_order Make() {
    switch (recipe_.style) {
      case kBinaryEnglish:
        for (size_t byte = kAsciiValues; byte < kByteValues; ++byte) PairCases(byte, byte);
        [[fallthrough]];
      case kBinary:
        Rank([](uint8_t a, uint8_t b) { return a < b; });
        FoldCase();
        break;
      case kEbcdic:
        Rank([&](uint8_t a, uint8_t b) { return EbcdicCode(a) < EbcdicCode(b); });
        FoldCase();
        break;
      case kTurkish:
      case kTurkishOneI:
        PairCases('i', ByteOf(kDottedCapitalI));
        PairCases(ByteOf(kDotlessI), 'I');
        RankByLanguage();
        if (recipe_.style == kTurkishOneI) {
          order_.insensitive['I'] = order_.insensitive[ByteOf(kDotlessI)] = order_.insensitive['i'];
        }
        break;
      case kLanguage:
      case kAccents:
        RankByLanguage();
        break;
    }
    return order_;
  }

 private:
  char16_t CharOf(uint8_t byte) const {
    return byte < kAsciiValues ? byte : charset_.to_utf16_upper128()[byte - kAsciiValues];
  }

  uint8_t ByteOf(char16_t c) const {
    for (size_t byte = 0; byte < kByteValues; ++byte) {
      if (CharOf(byte) == c) return byte;
    }
    throw std::runtime_error("a Turkish letter is missing from " + std::string(recipe_.label));
  }

  // Characters that EBCDIC lacks come last.
  size_t EbcdicCode(uint8_t byte) const {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-37", &status);
    Check(status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char16_t c = CharOf(byte);
    char code;
    ucnv_fromUChars(converter, &code, 1, &c, 1, &status);
    ucnv_close(converter);
    return U_SUCCESS(status) ? static_cast<uint8_t>(code) : kByteValues;
  }

  void PairCases(uint8_t lower, uint8_t upper) {
    order_.tolower[lower] = order_.tolower[upper] = lower;
    order_.toupper[lower] = order_.toupper[upper] = upper;
  }

  // Gives every byte its own case-sensitive weight; ties go by byte value.
  template <typename Less>
  void Rank(Less less) {
    std::iota(sorted_.begin(), sorted_.end(), 0);
    std::stable_sort(sorted_.begin(), sorted_.end(), less);
    for (size_t weight = 0; weight < kByteValues; ++weight) {
      order_.sensitive[sorted_[weight]] = weight;
    }
  }

  void FoldCase() {
    for (size_t byte = 0; byte < kByteValues; ++byte) {
      order_.insensitive[byte] = order_.sensitive[order_.tolower[byte]];
    }
  }

  void RankByLanguage() {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollator, decltype(&ucol_close)> collator(
        ucol_open(recipe_.locale, &status), ucol_close);
    Check(status);
    const auto compare = [&](uint8_t a, uint8_t b) {
      const char16_t first = CharOf(order_.tolower[a]), second = CharOf(order_.tolower[b]);
      return ucol_strcoll(collator.get(), &first, 1, &second, 1);
    };
    // Each capital comes straight after its small letter.
    Rank([&](uint8_t a, uint8_t b) {
      const UCollationResult order = compare(a, b);
      if (order != UCOL_EQUAL) return order == UCOL_LESS;
      return std::pair(order_.tolower[a], order_.tolower[a] != a) <
             std::pair(order_.tolower[b], order_.tolower[b] != b);
    });

    ucol_setStrength(collator.get(), recipe_.style == kAccents ? UCOL_SECONDARY : UCOL_PRIMARY);
    GroupLetters([&](uint8_t a, uint8_t b) { return compare(a, b) == UCOL_EQUAL; });
    // Outside Turkish, the dotless i is a letter of its own whose capital is another's.
    for (size_t byte = 0; byte < kByteValues; ++byte) {
      order_.insensitive[byte] = order_.insensitive[order_.toupper[byte]];
    }
  }

  // When case is ignored, the forms of a letter share the weight of the first. Two letters of
  // ASCII never do, though Lithuanian files y under i: SQL text must keep its meaning.
  template <typename Same>
  void GroupLetters(Same same) {
    uint8_t first = sorted_.front();
    for (const uint8_t byte : sorted_) {
      const bool two_ascii_letters =
          IsAsciiAlpha(first) && IsAsciiAlpha(byte) && AsciiToLower(first) != AsciiToLower(byte);
      const bool letters = u_isalpha(CharOf(first)) && u_isalpha(CharOf(byte));
      if (!letters || two_ascii_letters || !same(first, byte)) first = byte;
      order_.insensitive[byte] = order_.sensitive[first];
    }
  }

  const Recipe& recipe_;
  const CharsetInfo& charset_;
  a_packed_collation_order order_;
  std::array<uint8_t, kByteValues> sorted_;
};

const CharsetInfo& CharsetOf(std::string_view label) {
  if (label == kLegacyNcharOrderLabel) return *UTLocale::UTF8();
  const CollationInfo* collation = UTLocale::GetCollationInfoFromLabel(label);
  if (collation == nullptr) throw std::runtime_error("no collation " + std::string(label));
  return *collation->required_charset();
}

std::vector<uint8_t> CompressedOrders() {
  std::vector<uint8_t> entries;
  ByteWriter writer(entries);
  for (const Recipe& recipe : kRecipes) {
    const a_packed_collation_order order = OrderMaker(recipe, CharsetOf(recipe.label)).Make();
    writer.Write<uint8_t>(recipe.label.size());
    writer.WriteText(recipe.label);
    writer.WriteBytes({reinterpret_cast<const uint8_t*>(&order), sizeof order});
  }
  uLongf size = compressBound(entries.size());
  std::vector<uint8_t> compressed(size);
  if (compress2(compressed.data(), &size, entries.data(), entries.size(), Z_BEST_COMPRESSION) !=
      Z_OK) {
    throw std::runtime_error("cannot compress the orders");
  }
  compressed.resize(size);
  return compressed;
}

void WriteInitializer(const char* path, ByteView bytes) {
  constexpr size_t kColumns = 100;
  std::ofstream file(path);
  file << "// Generated by scripts/legacy_orders. Do not edit.\n";
  std::string line;
  for (const uint8_t byte : bytes) {
    const std::string item = std::to_string(byte) + ',';
    if (line.size() + item.size() > kColumns) file << std::exchange(line, "") << '\n';
    line += item;
  }
  file << line << '\n';
  file.close();
  if (!file) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace
}  // namespace admintool

int main(int argc, char** argv) try {
  if (argc != 2) throw std::runtime_error("name the file to write");
  admintool::WriteInitializer(argv[1], admintool::CompressedOrders());
} catch (const std::exception& error) {
  std::cerr << "generate_legacy_orders: " << error.what() << '\n';
  return 1;
}
