/*
 * Loads the ICU library at run time and wraps its converters. UTICU fills a table of function
 * pointers, and puts a local replacement wherever the library or an entry point is absent, so
 * callers can call through the table without testing it. The replacements report failure through
 * ICU's own status argument, where there is one. IcuConverter owns one converter handle and moves
 * byte views through Transfer, which adapts them to ICU's pointer pairs.
 */
#include "locale/charset/icu/icu_binding.h"

#include <algorithm>

#include "base/os/threads.h"
#include "locale/install/search.h"

namespace admintool {
namespace {

// Takes all arguments that are not a status pointer; the overload below is the better match for
// those.
template <typename Argument>
bool FailIfStatus(Argument) {
  return false;
}

bool FailIfStatus(UErrorCode* status) {
  *status = U_MISSING_RESOURCE_ERROR;
  return true;
}

// The replacements for missing entry points. This one fails the first status argument, if there is
// one, and returns null or zero.
template <typename Result, typename... Arguments>
Result Fail(Arguments... arguments) {
  // The fold goes from left to right and stops at the first status. For a call with a name and a
  // status, the name yields false, then the status is set and Result() gives a null handle.
  static_cast<void>((FailIfStatus(arguments) || ...));
  return Result();
}

// Fail would return zero, which is UCOL_EQUAL, and make all strings look the same. The status is
// still failed if there is one.
template <typename... Arguments>
UCollationResult CompareAsLess(Arguments... arguments) {
  Fail<void>(arguments...);
  return UCOL_LESS;
}

template <typename... Arguments>
void DoNothing(Arguments...) {}

a_dll_handle LoadIcuLibrary() {
  // The threaded build of the library is chosen by the state at this moment; a later change does
  // not load the other.
  const std::string path =
      LS_QualifyQuenFile(kLibraryFile, IsThreaded() ? "libicuext_r.so" : "libicuext.so");
  // Null here is no error: the table is then filled with replacements alone.
  return path.empty() ? nullptr : UTLoadLibrary(path);
}

// ICU refuses ranges whose size does not fit its 32-bit lengths.
constexpr size_t kMaxIcuBytes = size_t{1} << 30;

template <typename Out, typename In>
UErrorCode Transfer(void (*convert)(UConverter*, Out**, const Out*, const In**, const In*, int32_t*,
                                    UBool, UErrorCode*),
                    UConverter* converter, MutableByteView& dest, ByteView& src, bool flush) {
  // Sizes round down to whole units: 7 bytes of room hold 3 UTF-16 units, and the odd byte stays
  // in the view.
  const size_t room = std::min(dest.size(), kMaxIcuBytes) / sizeof(Out);
  const size_t count = std::min(src.size(), kMaxIcuBytes) / sizeof(In);
  Out* const out_start = reinterpret_cast<Out*>(dest.data());
  const In* const in_start = reinterpret_cast<const In*>(src.data());

  Out* out = out_start;
  const In* in = in_start;
  UErrorCode status = U_ZERO_ERROR;
  // Flushing tells ICU that the text ends, so it must wait while `src` is larger than one call may
  // take. With 2^30 + 10 bytes, the first call does not flush, and a later one that has only the
  // rest does.
  convert(converter, &out, out + room, &in, in + count, nullptr,
          flush && src.size() <= kMaxIcuBytes, &status);
  // ICU moves the pointers on errors too, so the views show how far it came. A replacement moves
  // neither and leaves both views whole.
  dest = dest.subspan((out - out_start) * sizeof(Out));
  src = src.subspan((in - in_start) * sizeof(In));
  return status;
}

}  // namespace

// The replacement's type is not deduced, so `Function` comes from `entry` alone, and a template
// such as Fail is then instantiated to fit that signature.
template <typename Function>
void UTICU::load_symbol(Function*& entry, const char* name,
                        std::type_identity_t<Function*> replacement) {
  if (icu_dll_) {
    if (UTGetProcAddress(icu_dll_.get(), name, entry)) return;
    // Set only when the library is there but lacks the name, which tells an unsuitable library
    // from none.
    missing_entry_ = true;
  }
  entry = replacement;
}

// The library is opened in the initializer, as load_symbol needs `icu_dll_`. A new entry point
// needs its line here, with a replacement whose result its callers can bear.
UTICU::UTICU() : icu_dll_(LoadIcuLibrary()) {
  load_symbol(ucnv_open_3_4, "ucnv_open_3_4", Fail);
  load_symbol(ucnv_resetToUnicode_3_4, "ucnv_resetToUnicode_3_4", Fail);
  load_symbol(ucnv_resetFromUnicode_3_4, "ucnv_resetFromUnicode_3_4", Fail);
  load_symbol(ucnv_close_3_4, "ucnv_close_3_4", Fail);
  load_symbol(ucnv_toUnicode_3_4, "ucnv_toUnicode_3_4", Fail);
  load_symbol(ucnv_fromUnicode_3_4, "ucnv_fromUnicode_3_4", Fail);
  load_symbol(ucnv_setFallback_3_4, "ucnv_setFallback_3_4", Fail);
  load_symbol(ucol_open_3_4, "ucol_open_3_4", Fail);
  load_symbol(ucol_close_3_4, "ucol_close_3_4", Fail);
  load_symbol(ucol_setAttribute_3_4, "ucol_setAttribute_3_4", Fail);
  load_symbol(ucol_setStrength_3_4, "ucol_setStrength_3_4", Fail);
  load_symbol(ucol_getSortKeyPrefix, "ucol_getSortKeyPrefix", Fail);
  load_symbol(ucol_getSortKeyPrefixSBCS, "ucol_getSortKeyPrefixSBCS", Fail);
  load_symbol(ucol_getSortKeyPrefixUTF8, "ucol_getSortKeyPrefixUTF8", Fail);
  load_symbol(u_isUAlphabetic_3_4, "u_isUAlphabetic_3_4", Fail);
  load_symbol(u_getIntPropertyValue_3_4, "u_getIntPropertyValue_3_4", Fail);
  load_symbol(u_isWhitespace_3_4, "u_isWhitespace_3_4", Fail);
  load_symbol(uiter_setUTF8_3_4, "uiter_setUTF8_3_4", Fail);
  // Comparisons need a replacement that does not claim equality.
  load_symbol(ucol_strcoll_3_4, "ucol_strcoll_3_4", CompareAsLess);
  load_symbol(ucol_strcoll_sbcs, "ucol_strcoll_sbcs", CompareAsLess);
  load_symbol(ucol_strcollIter_3_4, "ucol_strcollIter_3_4", CompareAsLess);
  load_symbol(ORV_strToUpper, "ORV_strToUpper", Fail);
  load_symbol(ORV_strToLower, "ORV_strToLower", Fail);
  load_symbol(u_strToLower_3_4, "u_strToLower_3_4", Fail);
  load_symbol(u_strToUpper_3_4, "u_strToUpper_3_4", Fail);
  load_symbol(uloc_canonicalize_3_4, "uloc_canonicalize_3_4", Fail);
  load_symbol(ORVGetICUDataset, "ORVGetICUDataset", Fail);
  // A callback that cannot be set leaves the caller's status as it was, where Fail would spoil it.
  load_symbol(ucnv_setFromUCallBack_3_4, "ucnv_setFromUCallBack_3_4", DoNothing);
  load_symbol(ucnv_setToUCallBack_3_4, "ucnv_setToUCallBack_3_4", DoNothing);
  load_symbol(u_isUWhiteSpace_3_4, "u_isUWhiteSpace_3_4", Fail);
  load_symbol(ORV_ucol_open, "ORV_ucol_open", Fail);
  load_symbol(uiter_setFragmentedSBCS, "uiter_setFragmentedSBCS", Fail);
  load_symbol(uiter_setFragmentedUTF8Simple, "uiter_setFragmentedUTF8Simple", Fail);
}

IcuConverter::IcuConverter(const UTICU& icu, const char* name, UErrorCode& status) : icu_(icu) {
  Open(name, status);
}

// `status` must hold a success on entry, since ICU functions do nothing when given a failed one. A
// null name leaves the converter closed without touching `status`, so the caller has to test the
// converter as well.
void IcuConverter::Open(const char* name, UErrorCode& status) {
  Close();
  // ICU would take a null name for the system's default converter.
  if (name) handle_ = icu_.ucnv_open_3_4(name, &status);
  // Fallbacks let ICU use mappings that work in one direction only.
  if (handle_) icu_.ucnv_setFallback_3_4(handle_, true);
}

void IcuConverter::Close() {
  if (handle_) icu_.ucnv_close_3_4(handle_);
  // Clearing the handle keeps a second Close from freeing it twice, and lets Open end up closed
  // when it gets no name.
  handle_ = nullptr;
}

// The source is counted in bytes and the destination in UTF-16 units, so `dest` must be aligned
// for them.
UErrorCode IcuConverter::ToUnicode(MutableByteView& dest, ByteView& src, bool flush) {
  return Transfer(icu_.ucnv_toUnicode_3_4, handle_, dest, src, flush);
}

// Here the source is in units, and an odd last byte stays in `src`.
UErrorCode IcuConverter::FromUnicode(MutableByteView& dest, ByteView& src, bool flush) {
  return Transfer(icu_.ucnv_fromUnicode_3_4, handle_, dest, src, flush);
}

}  // namespace admintool
