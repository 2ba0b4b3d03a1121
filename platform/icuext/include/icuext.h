/* libicuext: character sets and collations, over the system's ICU.
 *
 * The library is loaded by name and its functions are looked up one by one, so nobody links
 * against it; the declarations give them their types. The functions named <function>_3_4 behave as
 * ICU documents <function>, under a name that does not change with the installed ICU release. ICU's
 * headers supply the types and constants only. */
#ifndef ICUEXT_H
#define ICUEXT_H

#include <stdint.h>

#ifndef U_SHOW_CPLUSPLUS_API
#define U_SHOW_CPLUSPLUS_API 0
#endif
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* How much of ICU's data is installed. Anything above the stub can collate. */
typedef enum an_icu_dataset {
  ICU_DATASET_NONE = 0,
  ICU_DATASET_STUB = 1,
  ICU_DATASET_CE = 2,
  ICU_DATASET_ORV = 3,
  ICU_DATASET_FULL = 4
} an_icu_dataset;

an_icu_dataset ORVGetICUDataset(void);

/* ---- Converters ---- */

/* Also knows the names that converters had in ICU 3.4, never warns of an ambiguous alias, and
 * substitutes for every unmappable character, the invisible ones too. */
UConverter* ucnv_open_3_4(const char* name, UErrorCode* status);
void ucnv_close_3_4(UConverter* converter);
void ucnv_resetToUnicode_3_4(UConverter* converter);
void ucnv_resetFromUnicode_3_4(UConverter* converter);
void ucnv_setFallback_3_4(UConverter* converter, UBool use_fallback);
void ucnv_toUnicode_3_4(UConverter* converter, UChar** target, const UChar* target_limit,
                        const char** source, const char* source_limit, int32_t* offsets,
                        UBool flush, UErrorCode* status);
void ucnv_fromUnicode_3_4(UConverter* converter, char** target, const char* target_limit,
                          const UChar** source, const UChar* source_limit, int32_t* offsets,
                          UBool flush, UErrorCode* status);
void ucnv_setToUCallBack_3_4(UConverter* converter, UConverterToUCallback callback,
                             const void* context, UConverterToUCallback* old_callback,
                             const void** old_context, UErrorCode* status);
void ucnv_setFromUCallBack_3_4(UConverter* converter, UConverterFromUCallback callback,
                               const void* context, UConverterFromUCallback* old_callback,
                               const void** old_context, UErrorCode* status);

/* ---- Character properties and case ---- */

UBool u_isUAlphabetic_3_4(UChar32 c);
UBool u_isWhitespace_3_4(UChar32 c);
UBool u_isUWhiteSpace_3_4(UChar32 c);
int32_t u_getIntPropertyValue_3_4(UChar32 c, UProperty property);
int32_t u_strToLower_3_4(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                         const char* locale, UErrorCode* status);
int32_t u_strToUpper_3_4(UChar* dest, int32_t capacity, const UChar* source, int32_t length,
                         const char* locale, UErrorCode* status);
int32_t uloc_canonicalize_3_4(const char* locale, char* buffer, int32_t capacity,
                              UErrorCode* status);

/* Each moves up to `size` bytes of UTF-16 and returns how many. An input callback returns 0 at the
 * end of the text; an output callback that takes fewer than `size` wants no more. */
typedef int32_t (*an_icu_input)(void* context, void* bytes, int32_t size);
typedef int32_t (*an_icu_output)(void* context, const void* bytes, int32_t size);

/* Map the case of a whole text, however it is cut into pieces, and return the bytes put out. */
int32_t ORV_strToUpper(an_icu_output output, void* output_context, an_icu_input input,
                       void* input_context, const char* locale, UErrorCode* status);
int32_t ORV_strToLower(an_icu_output output, void* output_context, an_icu_input input,
                       void* input_context, const char* locale, UErrorCode* status);

/* ---- Collators ---- */

/* Warns "using default" only when nothing is known of the locale. */
UCollator* ucol_open_3_4(const char* locale, UErrorCode* status);

/* Opens the collator of "<locale>[@collation=<sort type>]". `locale_status` tells how the locale
 * fared, as above; `spec_status` becomes U_USING_DEFAULT_WARNING when the locale has no such sort
 * type. */
UCollator* ORV_ucol_open(const char* spec, UErrorCode* locale_status, UErrorCode* spec_status);

void ucol_close_3_4(UCollator* collator);
void ucol_setAttribute_3_4(UCollator* collator, UColAttribute attribute, UColAttributeValue value,
                           UErrorCode* status);
void ucol_setStrength_3_4(UCollator* collator, UCollationStrength strength);
UCollationResult ucol_strcoll_3_4(const UCollator* collator, const UChar* text1, int32_t length1,
                                  const UChar* text2, int32_t length2);
UCollationResult ucol_strcollIter_3_4(const UCollator* collator, UCharIterator* text1,
                                      UCharIterator* text2, UErrorCode* status);

/* Compares two texts of a single-byte character set; `map` has the 256 characters of its bytes. */
UCollationResult ucol_strcoll_sbcs(const UCollator* collator, const UChar* map,
                                   const uint8_t* text1, int32_t length1, const uint8_t* text2,
                                   int32_t length2);

/* Write the first `key_size` bytes of a text's sort key, without a terminator, and return how many
 * there are. Unless `complete`, the source is only the start of the text: then just the key bytes
 * that no continuation can change are written, and when those do not fill the key the status is
 * U_INDEX_OUTOFBOUNDS_ERROR. */
int32_t ucol_getSortKeyPrefix(const UCollator* collator, const UChar* source, int32_t length,
                              uint8_t* key, int32_t key_size, UBool complete, UErrorCode* status);
int32_t ucol_getSortKeyPrefixSBCS(const UCollator* collator, const uint8_t* source, int32_t length,
                                  uint8_t* key, int32_t key_size, const UChar* map, UBool complete,
                                  UErrorCode* status);
int32_t ucol_getSortKeyPrefixUTF8(const UCollator* collator, const uint8_t* source, int32_t length,
                                  uint8_t* key, int32_t key_size, UBool complete,
                                  UErrorCode* status);

/* ---- Character iterators ---- */

void uiter_setUTF8_3_4(UCharIterator* iterator, const char* text, int32_t length);

/* Appends the next fragment of a text to the bytes at hand, and returns how many those now are;
 * the same count as before when the text has ended. */
typedef int32_t (*an_icu_fill)(void* context);

/* An iterator over a text that arrives in fragments. Hand `base` to ICU; the rest is private. */
typedef struct an_icu_fragmented_iterator {
  UCharIterator base;
  const uint8_t* bytes;
  const UChar* map;
  an_icu_fill fill;
  void* fill_context;
  int32_t length;
  int32_t length_limit;
  int32_t offset;
  UChar pending_trail;
} an_icu_fragmented_iterator;

/* `length` bytes are at hand at `bytes`, and `fill` is asked for more, up to `length_limit` in all,
 * only when the iteration gets there. Malformed UTF-8 reads as U+FFFD. */
void uiter_setFragmentedSBCS(an_icu_fragmented_iterator* iterator, const uint8_t* bytes,
                             int32_t length, int32_t length_limit, an_icu_fill fill, void* context,
                             const UChar* map);
void uiter_setFragmentedUTF8Simple(an_icu_fragmented_iterator* iterator, const uint8_t* bytes,
                                   int32_t length, int32_t length_limit, an_icu_fill fill,
                                   void* context);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
