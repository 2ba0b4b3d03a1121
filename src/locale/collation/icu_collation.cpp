/*
 * Compares texts, builds sort keys and hashes, and maps case by way of ICU. The constructor opens
 * a collator and gives it the tailoring; without one, comparisons and keys go by bytes. Each value
 * is wrapped in an ICUFragmentedString, from which ICU sees a bounded prefix, and two long values
 * with equal prefixes are decided by all their bytes. WriteKey follows the same steps as Compare,
 * and both hashes are taken from the keys.
 */
#include "locale/collation/icu_collation.h"

#include <algorithm>
#include <new>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/converter/converting_streams.h"
#include "locale/charset/icu/icu_binding.h"
#include "locale/charset/unicode/utf8.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/icu_fragmented_string.h"
#include "locale/collation/key_writer.h"

namespace admintool {
namespace {

// Ends each level of weights in a sort key. All weights are higher.
constexpr uint8_t kLevelSeparator = 1;

// Cases without accents still give the primary strength, because ICU's tertiary level would bring
// the accents in with it. The case level in apply_tailoring makes up for that.
UCollationStrength StrengthOf(bool cases, bool accents, bool quaternary) {
  if (quaternary) return UCOL_QUATERNARY;
  if (!accents) return UCOL_PRIMARY;
  return cases ? UCOL_TERTIARY : UCOL_SECONDARY;
}

// False when quaternary punctuation had to make case or accents count against the tailoring.
bool apply_tailoring(const UTICU& icu, UCollator* collator, const UTCollationTailoring& tailoring) {
  a_case_sensitivity cases = tailoring.case_sensitivity();
  an_accent_sensitivity accents = tailoring.accent_sensitivity();
  const a_punctuation_sensitivity punctuation = tailoring.punctuation_sensitivity();
  const bool quaternary = punctuation == PUNCTUATION_SENSITIVE_QUATERNARY;
  const bool overruled = quaternary && (cases == CASE_INSENSITIVE || accents == ACCENT_INSENSITIVE);
  if (overruled) {
    cases = CASE_SENSITIVE;
    accents = ACCENT_SENSITIVE;
  }

  UErrorCode status = U_ZERO_ERROR;
  // An ICU call does nothing once its status holds a failure, so one test at the end covers all
  // the attributes.
  const auto set = [&](UColAttribute attribute, UColAttributeValue value) {
    icu.ucol_setAttribute_3_4(collator, attribute, value, &status);
  };
  set(UCOL_ALTERNATE_HANDLING,
      punctuation == PUNCTUATION_SENSITIVE_PRIMARY ? UCOL_NON_IGNORABLE : UCOL_SHIFTED);
  icu.ucol_setStrength_3_4(
      collator, StrengthOf(cases != CASE_INSENSITIVE, accents != ACCENT_INSENSITIVE, quaternary));
  if (accents == ACCENT_SENSITIVE_FRENCH) set(UCOL_FRENCH_COLLATION, UCOL_ON);
  if (cases != CASE_INSENSITIVE) {
    // The primary strength ignores case, so case gets a level of its own here.
    if (accents == ACCENT_INSENSITIVE) set(UCOL_CASE_LEVEL, UCOL_ON);
    set(UCOL_CASE_FIRST, cases == CASE_SENSITIVE_LOWER_FIRST ? UCOL_LOWER_FIRST : UCOL_UPPER_FIRST);
  }
  return !overruled && U_SUCCESS(status);
}

// The iterator takes a prefix that has not grown for the end of the value.
int32_t ExtendPrefix(void* context) {
  auto& value = *static_cast<ICUFragmentedString*>(context);
  // A read may bring only bytes that prefix() still holds back. Returning then would look like the
  // end of the value, so reading goes on until the prefix grows or is complete.
  const size_t before = value.prefix().size();
  while (!value.prefix_complete() && value.prefix().size() == before) value.ReadFragment();
  return value.prefix().size();
}

void InitializeICUIterator(const UTICU& icu, an_icu_fragmented_iterator& iterator,
                           ICUFragmentedString& value, const char16_t* to_utf16) {
  const ByteView prefix = value.prefix();
  // An incomplete prefix can still grow, but never beyond kIcuPrefixBytes.
  const size_t limit = value.prefix_complete() ? prefix.size() : kIcuPrefixBytes;
  if (to_utf16 != nullptr) {
    icu.uiter_setFragmentedSBCS(&iterator, prefix.data(), prefix.size(), limit, ExtendPrefix,
                                &value, to_utf16);
  } else {
    icu.uiter_setFragmentedUTF8Simple(&iterator, prefix.data(), prefix.size(), limit, ExtendPrefix,
                                      &value);
  }
}

// Keeps the order of the bytes, and avoids the terminator and the level separator.
void binary_encode(KeyWriter& key, ByteView bytes) {
  constexpr uint8_t kShift = kLevelSeparator + 1;
  constexpr uint8_t kEscape = 255;
  for (size_t i = 0; i < bytes.size() && !key.full(); ++i) {
    // Bytes up to 252 move up by 2, so 0 becomes 2 and 252 becomes 254. From 253 on a byte stands
    // unchanged behind the escape: 253 becomes 255 253, which still sorts after 254.
    const bool escaped = bytes[i] >= kEscape - kShift;
    if (escaped) key.Put(kEscape);
    key.Put(escaped ? bytes[i] : bytes[i] + kShift);
  }
}

int32_t GetFromStream(void* input, void* bytes, int32_t size) {
  return static_cast<UTIStream*>(input)->get(bytes, size);
}

int32_t PutToStream(void* output, const void* bytes, int32_t size) {
  return static_cast<UTOStream*>(output)->put(bytes, size);
}

}  // namespace

ICUCollation::ICUCollation(const UTLocale& locale, const CollationInfo& collation,
                           const CharsetInfo& charset, const UTCollationTailoring& tailoring)
    : UTCollationImplementationBase(collation, charset, *charset.get_packed_collation(), tailoring),
      locale_(locale),
      icu_(locale.icu()),
      to_utf16_(locale.FindOrLoadSBCSToUTF16(&charset)) {
  // The stand-ins of a library that lacks entry points would give wrong orders.
  if (locale.ICUVersionMismatch()) return;
  // The two statuses are kept apart because a fallback counts as a default only in the first of
  // them, while a default counts in both.
  UErrorCode locale_status = U_ZERO_ERROR;
  UErrorCode spec_status = U_ZERO_ERROR;
  collator_ = icu_.ORV_ucol_open(tailoring.GetICULocale().c_str(), &locale_status, &spec_status);
  from_default_ = locale_status == U_USING_FALLBACK_WARNING ||
                  locale_status == U_USING_DEFAULT_WARNING ||
                  spec_status == U_USING_DEFAULT_WARNING;
  // Without a collator there is nothing to tailor, and as_asked_ stays false.
  as_asked_ = collator_ != nullptr && apply_tailoring(icu_, collator_, tailoring);
}

ICUCollation::~ICUCollation() {
  if (collator_ != nullptr) icu_.ucol_close_3_4(collator_);
}

// The text must not be empty. A byte below kAsciiValues is its own code point in either branch, so
// the table and the decoder serve only the others.
std::optional<char32_t> ICUCollation::FirstCodePoint(std::string_view text) const {
  const ByteView bytes = AsBytes(text);
  const uint8_t lead = bytes.front();
  if (lead < kAsciiValues) return lead;
  if (to_utf16_ != nullptr) return to_utf16_[lead];

  const size_t length = UTLocale::UTF8()->get_packed_collation()->character_size(lead);
  // A lead byte of length 1 at this point is no ASCII and begins no sequence, and a sequence that
  // is cut short cannot be decoded. The callers answer false for both.
  if (length == 1 || length > bytes.size()) return std::nullopt;
  char32_t c;
  utf8_decode(bytes, c);
  return c;
}

bool ICUCollation::do_is_alpha(std::string_view text) const {
  const auto c = FirstCodePoint(text);
  return c && icu_.u_isUAlphabetic_3_4(*c);
}

bool ICUCollation::do_is_num(std::string_view text) const {
  const auto c = FirstCodePoint(text);
  return c && icu_.u_getIntPropertyValue_3_4(*c, UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL;
}

bool ICUCollation::do_is_space(std::string_view text) const {
  const auto c = FirstCodePoint(text);
  return c && icu_.u_isUWhiteSpace_3_4(*c);
}

std::optional<int> ICUCollation::ComparePrefixes(ICUFragmentedString& value1,
                                                 ICUFragmentedString& value2) const {
  if (collator_ == nullptr) return std::nullopt;
  // With both prefixes complete there is nothing left to fetch, so the iterators are not needed
  // for a single-byte set.
  if (to_utf16_ != nullptr && value1.prefix_complete() && value2.prefix_complete()) {
    const ByteView prefix1 = value1.prefix();
    const ByteView prefix2 = value2.prefix();
    return icu_.ucol_strcoll_sbcs(collator_, to_utf16_, prefix1.data(), prefix1.size(),
                                  prefix2.data(), prefix2.size());
  }
  an_icu_fragmented_iterator iterator1, iterator2;
  // The iterators keep pointers to the two values and may read more of them during the comparison,
  // so both values must outlive it.
  InitializeICUIterator(icu_, iterator1, value1, to_utf16_);
  InitializeICUIterator(icu_, iterator2, value2, to_utf16_);
  UErrorCode status = U_ZERO_ERROR;
  const int order = icu_.ucol_strcollIter_3_4(collator_, &iterator1.base, &iterator2.base, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return order;
}

// An order other than 0 from ICU is final. After a 0, two short values are equal, and a short one
// comes before a long one, as 0 - 1 gives -1. Two long values, and a pair for which ICU gave no
// order, are compared by their bytes from the start.
int ICUCollation::Compare(ICUFragmentedString& value1, ICUFragmentedString& value2) const {
  if (const auto order = ComparePrefixes(value1, value2)) {
    if (*order != 0) return *order;
    const bool long1 = value1.IsLong();
    const bool long2 = value2.IsLong();
    if (!long1 || !long2) return long1 - long2;
  }
  return value1.binary_compare(value2);
}

int ICUCollation::trancmp(std::string_view text1, std::string_view text2) const {
  ICUFragmentedString value1(*this, text1), value2(*this, text2);
  return Compare(value1, value2);
}

int ICUCollation::trancmp(UTIStream& input1, size_t length1, UTIStream& input2,
                          size_t length2) const {
  ICUFragmentedString value1(*this, input1, length1), value2(*this, input2, length2);
  return Compare(value1, value2);
}

size_t ICUCollation::map_character(LetterCase to, std::span<char> dest,
                                   std::string_view src) const {
  // A character that lacks some of its bytes maps to nothing: a lead byte with two following bytes
  // needs a text of at least three.
  if (src.empty() || src.size() <= nbytes_following(src.front())) return 0;
  return map_text(to, dest, src);
}

// ICU pulls UTF-16 from wide_input and pushes it into wide_output, and the two converters
// translate from and to the character set on the way. Nothing holds the whole text, so its length
// does not matter.
size_t ICUCollation::map_stream(LetterCase to, UTOStream& output, UTIStream& input) const {
  CharsetConverter widen(&locale_, UTLocale::UTF16PE(), charset());
  CharsetConverter narrow(&locale_, charset(), UTLocale::UTF16PE());
  CSConvIStream wide_input(widen, input);
  CSConvOStream wide_output(narrow, output);
  // The callbacks get a void pointer and cast it to the base class. It must therefore be made from
  // a base pointer, as a derived one may have another address.
  UTIStream* source = &wide_input;
  UTOStream* sink = &wide_output;

  constexpr char kRootLocale[] = "";
  UErrorCode status = U_ZERO_ERROR;
  if (to == LetterCase::kUpper) {
    icu_.ORV_strToUpper(PutToStream, sink, GetFromStream, source, kRootLocale, &status);
  } else {
    icu_.ORV_strToLower(PutToStream, sink, GetFromStream, source, kRootLocale, &status);
  }
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  // The flush has to come before the count, so that the count includes what the flush lets out.
  wide_output.flush(true);
  return wide_output.num_output();
}

bool ICUCollation::do_sortkey_prefix(KeyWriter& key, const ICUFragmentedString& value) const {
  const ByteView prefix = value.prefix();
  const bool complete = value.prefix_complete();
  uint8_t* const dest = key.room().data();
  // ICU takes the size as an int32_t, so a larger room is cut to the greatest value of that type.
  const int32_t room = std::min<size_t>(key.room().size(), INT32_MAX);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      to_utf16_ != nullptr
          ? icu_.ucol_getSortKeyPrefixSBCS(collator_, prefix.data(), prefix.size(), dest, room,
                                           to_utf16_, complete, &status)
          : icu_.ucol_getSortKeyPrefixUTF8(collator_, prefix.data(), prefix.size(), dest, room,
                                           complete, &status);
  // A failure on an incomplete prefix only means that more bytes are needed, and the writer has
  // not moved. On a complete prefix there is nothing more to try, so the result is taken as it is.
  if (!complete && U_FAILURE(status)) return false;
  key.Advance(length);
  return true;
}

// The key of a long value is ICU's part, the separator and then all its bytes in encoded form.
// This mirrors Compare: where ICU's parts agree, a short value ends with 0, which is below the
// separator 1, and so sorts first. Without a collator the key is the encoded bytes alone.
size_t ICUCollation::WriteKey(MutableByteView key, ICUFragmentedString& value) const {
  KeyWriter writer(key);
  if (collator_ != nullptr) {
    // The first fragment is often enough for a short key.
    value.ReadFragment();
    if (!do_sortkey_prefix(writer, value)) {
      // The second attempt writes to the same place, as the first one did not advance the writer.
      value.CompletePrefix();
      do_sortkey_prefix(writer, value);
    }
    // The test for a full key comes first, because IsLong may have to read more of the stream.
    if (writer.full() || !value.IsLong()) return writer.Finish();
    writer.Put(kLevelSeparator);
  }
  for (ByteView piece; !writer.full() && !(piece = value.NextPiece()).empty();) {
    binary_encode(writer, piece);
  }
  return writer.Finish();
}

size_t ICUCollation::sortkey_prefix(MutableByteView key, std::string_view src) const {
  ICUFragmentedString value(*this, src);
  return WriteKey(key, value);
}

size_t ICUCollation::sortkey_prefix(MutableByteView key, UTIStream& src, size_t length) const {
  ICUFragmentedString value(*this, src, length);
  return WriteKey(key, value);
}

// A longer text adds weights to the first level, which pushes the later levels back, so only the
// bytes before the first separator are common. A key made of encoded bytes contains no separator
// and is returned whole.
ByteView ICUCollation::shared_key_part(ByteView key) const {
  return {key.begin(), std::find(key.begin(), key.end(), kLevelSeparator)};
}

// Hashing the key instead of the text gives texts with equal keys the same hash. Keys are cut at
// 128 bytes, so a difference beyond that does not show.
uint32_t ICUCollation::id_hash(std::string_view text) const {
  constexpr size_t kKeySize = 128;
  constexpr uint32_t kMultiplier = 31;
  uint8_t key[kKeySize] = {};  // the hash of an empty key looks one byte beyond it
  const size_t length = sortkey_prefix(key, text);
  const size_t half = (length + 1) / 2;
  uint32_t hash = length;
  // The two indexes run towards and past each other. A length of 5 makes half 3, and the pairs are
  // 0 and 3, 1 and 2, 2 and 1.
  for (size_t i = 0; i < half; ++i) {
    hash = ((hash * kMultiplier) ^ key[i]) * kMultiplier ^ key[half - i];
  }
  return hash;
}

double ICUCollation::hist_hash(std::string_view text, size_t hash_bytes) const {
  constexpr size_t kKeySize = 8;
  if (text.empty()) return 0;
  uint8_t key[kKeySize];
  const size_t length = sortkey_prefix(key, text);
  double hash = 0;
  // The key bytes are the digits of a number, the first one the highest, so hashes sort as the
  // keys do. Bytes 42 and 5 with two hash bytes give 42 * kByteValues + 5. Missing digits count as
  // 0.
  for (size_t i = 0; i < hash_bytes; ++i) hash = hash * kByteValues + (i < length ? key[i] : 0);
  return hash;
}

}  // namespace admintool
