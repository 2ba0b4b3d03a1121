// Case mapping between callbacks. The text is gathered first, because a letter's mapping can
// depend on neighbours at any distance, as that of the Greek final sigma does.
#include <icuext.h>
#include <unicode/ustring.h>

#include <new>
#include <string>

namespace {

using CaseMapper = decltype(&u_strToUpper);

constexpr int32_t kBlockBytes = 4096;

// A mapping at most triples a text, and the result's size in bytes must fit the interface.
constexpr size_t kMaxTextBytes = INT32_MAX / 3;

std::u16string ReadText(an_icu_input input, void* context, UErrorCode* status) {
  std::u16string text;
  size_t size = 0;  // in bytes, since a piece may end inside a code unit
  while (size <= kMaxTextBytes) {
    text.resize((size + kBlockBytes + 1) / sizeof(UChar));
    const int32_t count = input(context, reinterpret_cast<char*>(text.data()) + size, kBlockBytes);
    if (count <= 0) {
      text.resize(size / sizeof(UChar));
      return text;
    }
    size += count;
  }
  *status = U_INPUT_TOO_LONG_ERROR;
  return {};
}

std::u16string MapText(CaseMapper map, const std::u16string& text, const char* locale,
                       UErrorCode* status) {
  std::u16string mapped(text.size(), 0);
  const auto attempt = [&] {
    mapped.resize(map(mapped.data(), mapped.size(), text.data(), text.size(), locale, status));
  };
  attempt();
  if (*status == U_BUFFER_OVERFLOW_ERROR) {
    *status = U_ZERO_ERROR;
    attempt();
  }
  if (*status == U_STRING_NOT_TERMINATED_WARNING) *status = U_ZERO_ERROR;
  return mapped;
}

int32_t MapCase(CaseMapper map, an_icu_output output, void* output_context, an_icu_input input,
                void* input_context, const char* locale, UErrorCode* status) try {
  if (U_FAILURE(*status)) return 0;
  const std::u16string text = ReadText(input, input_context, status);
  const std::u16string mapped = MapText(map, text, locale, status);
  if (U_FAILURE(*status) || mapped.empty()) return 0;
  return output(output_context, mapped.data(), mapped.size() * sizeof(UChar));
} catch (const std::bad_alloc&) {
  *status = U_MEMORY_ALLOCATION_ERROR;
  return 0;
}

}  // namespace

int32_t ORV_strToUpper(an_icu_output output, void* output_context, an_icu_input input,
                       void* input_context, const char* locale, UErrorCode* status) {
  return MapCase(u_strToUpper, output, output_context, input, input_context, locale, status);
}

int32_t ORV_strToLower(an_icu_output output, void* output_context, an_icu_input input,
                       void* input_context, const char* locale, UErrorCode* status) {
  return MapCase(u_strToLower, output, output_context, input, input_context, locale, status);
}
