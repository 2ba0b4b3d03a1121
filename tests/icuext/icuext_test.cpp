// What the layer adds to ICU. The collations and converters of src/locale exercise the rest.
#include <gtest/gtest.h>
#include <icuext.h>

#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// None of these sets has the Thai letter, so the output consists of the converter's substitute and
// nothing else.
TEST(Converters, OpenUnderTheirOldNamesWithTheirOldSubstitutes) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"ibm-33722_P12A-1999", "\xF4\xFE"}, {"ibm-970_P110-1995", "\xAF\xFE"},
      {"ibm-1375_P100-2003", "\xA1\x48"},  {"macos-6-10.2", "?"},
      {"windows-1256-2000", "?"},          {"windows-1252", "\x1A"}};
  for (const auto& [name, substitute] : cases) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open_3_4(name, &status);
    // Compared with U_ZERO_ERROR itself because U_SUCCESS would also let ICU's warnings pass.
    ASSERT_EQ(status, U_ZERO_ERROR) << name;
    const UChar thai[] = {u'ก'};
    const UChar* source = thai;
    char bytes[8];
    char* target = bytes;
    ucnv_fromUnicode_3_4(converter, &target, std::end(bytes), &source, std::end(thai), nullptr,
                         true, &status);
    EXPECT_EQ(std::string_view(bytes, target), substitute) << name;
    ucnv_close_3_4(converter);
  }
}

TEST(FragmentedIterator, MovesAsIcusOwnDoesThoughItGetsOneByteAtATime) {
  // Mixes characters of one to four bytes with a cut-off sequence, a stray continuation byte, an
  // encoded surrogate and an unfinished character at the end.
  const std::string_view text = "aé€😀\xE2\x82z\x80\xED\xA0\x80😀\xF0\x9F";
  // The fixed seed makes a failing walk repeatable.
  std::mt19937 random(1);
  for (int walk = 0; walk < 200; ++walk) {
    int32_t delivered = 0;
    // Returns the running total of bytes available, one more at each call, starting from the limit
    // of 0 passed below.
    const an_icu_fill fill = [](void* count) { return ++*static_cast<int32_t*>(count); };
    an_icu_fragmented_iterator fragmented;
    uiter_setFragmentedUTF8Simple(&fragmented, Bytes(text), 0, text.size(), fill, &delivered);
    UCharIterator whole;
    uiter_setUTF8_3_4(&whole, text.data(), text.size());

    for (int step = 0; step < 30; ++step) {
      // Of the eight choices, 0 jumps and then steps back, 1 and 2 step back, and 3 to 7 step
      // forward, so a walk drifts towards the end of the text.
      const int choice = random() % 8;
      const int delta = static_cast<int>(random() % 9) - 4;
      const auto origin = static_cast<UCharIteratorOrigin>(random() % (UITER_LENGTH + 1));
      const auto act = [&](UCharIterator& it) {
        if (choice == 0) it.move(&it, delta, origin);
        const int32_t result = choice < 3 ? it.previous(&it) : it.next(&it);
        // A braced list is evaluated from left to right, so both iterators get the same calls in
        // the same order.
        return std::vector<int32_t>{result, it.getIndex(&it, UITER_CURRENT), it.current(&it),
                                    it.hasNext(&it), it.hasPrevious(&it)};
      };
      ASSERT_EQ(act(fragmented.base), act(whole));
    }
  }
}

TEST(SortKeyPrefix, OfABeginningNeverContradictsTheWholeText) {
  // Hungarian has contractions of three letters, and of four when they are doubled.
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open_3_4("hu", &status);
  const std::string_view text = "bridzsddzsé csccs gyo\u0308\u0323z😀 dzsungel madzag";
  std::vector<uint8_t> whole(200);
  ucol_getSortKeyPrefixUTF8(collator, Bytes(text), text.size(), whole.data(), whole.size(), true,
                            &status);
  ASSERT_EQ(status, U_ZERO_ERROR);

  int settled = 0;
  // Lengths count bytes, so many of these beginnings end inside a character or a contraction.
  for (size_t length = 0; length <= text.size(); ++length) {
    for (int32_t size = 1; size < 60; ++size) {
      std::vector<uint8_t> key(size);
      // ICU functions do nothing when they are handed a failure, so the error of the previous
      // round must be cleared.
      status = U_ZERO_ERROR;
      key.resize(ucol_getSortKeyPrefixUTF8(collator, Bytes(text), length, key.data(), size, false,
                                           &status));
      ASSERT_TRUE(std::equal(key.begin(), key.end(), whole.begin())) << length << ' ' << size;
      // Success means that the key filled its buffer. A shorter key comes with the error, because
      // the bytes after it depend on text still to come.
      ASSERT_EQ(status, std::ssize(key) == size ? U_ZERO_ERROR : U_INDEX_OUTOFBOUNDS_ERROR);
      settled += status == U_ZERO_ERROR;
    }
  }
  // An implementation that returned an empty key and the error each time would pass the loop; this
  // rules it out.
  EXPECT_GT(settled, 0);
  ucol_close_3_4(collator);
}

}  // namespace
