// Sort keys cut to a given size, of whole texts and of their beginnings, and the comparison of
// single-byte texts.
#include <icuext.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Ends the primary weights in a sort key.
constexpr uint8_t kLevelSeparator = 1;

// No contraction joins more letters than this.
constexpr int kLongestContraction = 8;

constexpr UChar32 kReplacementCharacter = 0xFFFD;

// An array that lies on the stack when it has the usual size. Sets `status` when memory runs out.
template <typename T>
class Scratch {
 public:
  Scratch(int32_t size, UErrorCode* status) {
    if (size <= kStackSize) return;
    heap_.reset(new (std::nothrow) T[size]);
    if (!heap_) *status = U_MEMORY_ALLOCATION_ERROR;
  }

  T* data() { return heap_ ? heap_.get() : stack_; }

 private:
  static constexpr int32_t kStackSize = 1024;

  T stack_[kStackSize];
  std::unique_ptr<T[]> heap_;
};

void Widen(const uint8_t* bytes, int32_t length, const UChar* map, UChar* units) {
  for (int32_t i = 0; i < length; ++i) units[i] = map[bytes[i]];
}

int32_t WriteKey(const UCollator* collator, const UChar* source, int32_t length, uint8_t* key,
                 int32_t key_size, UErrorCode* status) {
  // ICU fills as much of the buffer as there is, and counts the whole key and its terminator.
  const int32_t needed = ucol_getSortKey(collator, source, length, key, key_size);
  if (needed == 0) *status = U_INTERNAL_PROGRAM_ERROR;
  return std::clamp(needed - 1, 0, key_size);
}

// The length of the text without the letters that could still join with what follows.
int32_t SettledLength(const UChar* source, int32_t length) {
  for (int letters = 0; letters < kLongestContraction && length > 0;) {
    UChar32 c;
    U16_PREV(source, 0, length, c);
    letters += u_getCombiningClass(c) == 0;
  }
  return length;
}

// Only primary weights can be settled, as the other levels come after those of the whole text. The
// cut at the settled length may itself split a contraction, so a weight counts only when the keys
// with and without the tail agree on it.
int32_t WriteSettledKey(const UCollator* collator, const UChar* source, int32_t length,
                        uint8_t* key, int32_t key_size, UErrorCode* status) {
  Scratch<uint8_t> short_key(key_size, status);
  if (U_FAILURE(*status)) return 0;
  const int32_t common = std::min(WriteKey(collator, source, length, key, key_size, status),
                                  WriteKey(collator, source, SettledLength(source, length),
                                           short_key.data(), key_size, status));
  int32_t settled = 0;
  while (settled < common && key[settled] == short_key.data()[settled] &&
         key[settled] != kLevelSeparator) {
    ++settled;
  }
  if (settled < key_size && U_SUCCESS(*status)) *status = U_INDEX_OUTOFBOUNDS_ERROR;
  return settled;
}

}  // namespace

int32_t ucol_getSortKeyPrefix(const UCollator* collator, const UChar* source, int32_t length,
                              uint8_t* key, int32_t key_size, UBool complete, UErrorCode* status) {
  if (U_FAILURE(*status)) return 0;
  if (collator == nullptr || length < 0 || key_size < 0) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  return (complete ? WriteKey : WriteSettledKey)(collator, source, length, key, key_size, status);
}

int32_t ucol_getSortKeyPrefixSBCS(const UCollator* collator, const uint8_t* source, int32_t length,
                                  uint8_t* key, int32_t key_size, const UChar* map, UBool complete,
                                  UErrorCode* status) {
  Scratch<UChar> text(length, status);
  if (U_FAILURE(*status)) return 0;
  Widen(source, length, map, text.data());
  return ucol_getSortKeyPrefix(collator, text.data(), length, key, key_size, complete, status);
}

int32_t ucol_getSortKeyPrefixUTF8(const UCollator* collator, const uint8_t* source, int32_t length,
                                  uint8_t* key, int32_t key_size, UBool complete,
                                  UErrorCode* status) {
  Scratch<UChar> text(length, status);
  int32_t units = 0;
  u_strFromUTF8WithSub(text.data(), length, &units, reinterpret_cast<const char*>(source), length,
                       kReplacementCharacter, nullptr, status);
  if (*status == U_STRING_NOT_TERMINATED_WARNING) *status = U_ZERO_ERROR;
  return ucol_getSortKeyPrefix(collator, text.data(), units, key, key_size, complete, status);
}

UCollationResult ucol_strcoll_sbcs(const UCollator* collator, const UChar* map,
                                   const uint8_t* text1, int32_t length1, const uint8_t* text2,
                                   int32_t length2) {
  UErrorCode status = U_ZERO_ERROR;
  Scratch<UChar> wide1(length1, &status);
  Scratch<UChar> wide2(length2, &status);
  if (U_SUCCESS(status)) {
    Widen(text1, length1, map, wide1.data());
    Widen(text2, length2, map, wide2.data());
    return ucol_strcoll(collator, wide1.data(), length1, wide2.data(), length2);
  }

  // There is no way to report a lack of memory, and the slower iterators need none.
  status = U_ZERO_ERROR;
  an_icu_fragmented_iterator first, second;
  uiter_setFragmentedSBCS(&first, text1, length1, length1, nullptr, nullptr, map);
  uiter_setFragmentedSBCS(&second, text2, length2, length2, nullptr, nullptr, map);
  return ucol_strcollIter(collator, &first.base, &second.base, &status);
}
