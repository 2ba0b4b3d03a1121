// The entry points that are ICU's own functions under a fixed name.
#include <icuext.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

// Takes the converters of ucnv_open_3_4 directly, since that function returns ICU's own object
// without a wrapper.
void ucnv_close_3_4(UConverter* converter) { ucnv_close(converter); }

// Forgets a partly read character in the decoding direction only; what ucnv_fromUnicode_3_4 has
// pending on the same converter stays.
void ucnv_resetToUnicode_3_4(UConverter* converter) { ucnv_resetToUnicode(converter); }

void ucnv_resetFromUnicode_3_4(UConverter* converter) { ucnv_resetFromUnicode(converter); }

void ucnv_setFallback_3_4(UConverter* converter, UBool use_fallback) {
  ucnv_setFallback(converter, use_fallback);
}

// Both cursors go by address, so the caller sees how far the conversion came and can go on from
// there after U_BUFFER_OVERFLOW_ERROR. A character whose bytes are split between two calls waits
// in the converter, so `flush` must stay false until the last piece; otherwise the split character
// counts as truncated.
void ucnv_toUnicode_3_4(UConverter* converter, UChar** target, const UChar* target_limit,
                        const char** source, const char* source_limit, int32_t* offsets,
                        UBool flush, UErrorCode* status) {
  ucnv_toUnicode(converter, target, target_limit, source, source_limit, offsets, flush, status);
}

void ucnv_fromUnicode_3_4(UConverter* converter, char** target, const char* target_limit,
                          const UChar** source, const UChar* source_limit, int32_t* offsets,
                          UBool flush, UErrorCode* status) {
  ucnv_fromUnicode(converter, target, target_limit, source, source_limit, offsets, flush, status);
}

void ucnv_setToUCallBack_3_4(UConverter* converter, UConverterToUCallback callback,
                             const void* context, UConverterToUCallback* old_callback,
                             const void** old_context, UErrorCode* status) {
  ucnv_setToUCallBack(converter, callback, context, old_callback, old_context, status);
}

// Replaces the callback that ucnv_open_3_4 installs, and with it the promise of one substitute for
// every unmappable character. To restore that later, keep what comes back through `old_callback`
// and `old_context`.
void ucnv_setFromUCallBack_3_4(UConverter* converter, UConverterFromUCallback callback,
                               const void* context, UConverterFromUCallback* old_callback,
                               const void** old_context, UErrorCode* status) {
  ucnv_setFromUCallBack(converter, callback, context, old_callback, old_context, status);
}

UBool u_isUAlphabetic_3_4(UChar32 c) { return u_isUAlphabetic(c); }

UBool u_isWhitespace_3_4(UChar32 c) { return u_isWhitespace(c); }

UBool u_isUWhiteSpace_3_4(UChar32 c) { return u_isUWhiteSpace(c); }

int32_t u_getIntPropertyValue_3_4(UChar32 c, UProperty property) {
  return u_getIntPropertyValue(c, property);
}

// `capacity` and the result count UTF-16 units, where ORV_strToLower counts bytes. The text can
// grow: outside Turkic locales U+0130 becomes two units, an i and a combining dot.
int32_t u_strToLower_3_4(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                         const char* locale, UErrorCode* status) {
  return u_strToLower(dest, capacity, source, length, locale, status);
}

// The target may need more room than the source: one unit, the German sharp s, becomes the two of
// "SS".
int32_t u_strToUpper_3_4(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                         const char* locale, UErrorCode* status) {
  return u_strToUpper(dest, capacity, source, length, locale, status);
}

int32_t uloc_canonicalize_3_4(const char* locale, char* buffer, int32_t capacity,
                              UErrorCode* status) {
  return uloc_canonicalize(locale, buffer, capacity, status);
}

void ucol_close_3_4(UCollator* collator) { ucol_close(collator); }

void ucol_setAttribute_3_4(UCollator* collator, UColAttribute attribute, UColAttributeValue value,
                           UErrorCode* status) {
  ucol_setAttribute(collator, attribute, value, status);
}

// Alters the collator itself, so sort keys made before the change can't be compared with those
// made after it.
void ucol_setStrength_3_4(UCollator* collator, UCollationStrength strength) {
  ucol_setStrength(collator, strength);
}

UCollationResult ucol_strcoll_3_4(const UCollator* collator, const UChar* text1, int32_t length1,
                                  const UChar* text2, int32_t length2) {
  return ucol_strcoll(collator, text1, length1, text2, length2);
}

// Moves both iterators. A failure shows only in `status`, so look there before using the order
// returned.
UCollationResult ucol_strcollIter_3_4(const UCollator* collator, UCharIterator* text1,
                                      UCharIterator* text2, UErrorCode* status) {
  return ucol_strcollIter(collator, text1, text2, status);
}

void uiter_setUTF8_3_4(UCharIterator* iterator, const char* text, int32_t length) {
  uiter_setUTF8(iterator, text, length);
}
