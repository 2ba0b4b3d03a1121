// The entry points of the optional ICU library.
#pragma once

#include <type_traits>

#include <icuext.h>

#include "base/bytes.h"
#include "base/os/dll.h"

namespace admintool {

// Looks for the library when it is built, and never complains. Every entry point can be called
// whatever happened: one that is missing fails with U_MISSING_RESOURCE_ERROR, as if ICU lacked
// data.
class UTICU {
 public:
  UTICU();

  // Whether a library was loaded that lacks an entry point.
  bool version_mismatch() const { return missing_entry_; }
  bool is_supported() const { return !missing_entry_ && ORVGetICUDataset() > ICU_DATASET_STUB; }

  decltype(&::ucnv_open_3_4) ucnv_open_3_4;
  decltype(&::ucnv_resetToUnicode_3_4) ucnv_resetToUnicode_3_4;
  decltype(&::ucnv_resetFromUnicode_3_4) ucnv_resetFromUnicode_3_4;
  decltype(&::ucnv_close_3_4) ucnv_close_3_4;
  decltype(&::ucnv_toUnicode_3_4) ucnv_toUnicode_3_4;
  decltype(&::ucnv_fromUnicode_3_4) ucnv_fromUnicode_3_4;
  decltype(&::ucnv_setFallback_3_4) ucnv_setFallback_3_4;
  decltype(&::ucol_open_3_4) ucol_open_3_4;
  decltype(&::ucol_close_3_4) ucol_close_3_4;
  decltype(&::ucol_setAttribute_3_4) ucol_setAttribute_3_4;
  decltype(&::ucol_setStrength_3_4) ucol_setStrength_3_4;
  decltype(&::ucol_getSortKeyPrefix) ucol_getSortKeyPrefix;
  decltype(&::ucol_getSortKeyPrefixSBCS) ucol_getSortKeyPrefixSBCS;
  decltype(&::ucol_getSortKeyPrefixUTF8) ucol_getSortKeyPrefixUTF8;
  decltype(&::u_isUAlphabetic_3_4) u_isUAlphabetic_3_4;
  decltype(&::u_getIntPropertyValue_3_4) u_getIntPropertyValue_3_4;
  decltype(&::u_isWhitespace_3_4) u_isWhitespace_3_4;
  decltype(&::uiter_setUTF8_3_4) uiter_setUTF8_3_4;
  decltype(&::ucol_strcoll_3_4) ucol_strcoll_3_4;
  decltype(&::ucol_strcoll_sbcs) ucol_strcoll_sbcs;
  decltype(&::ucol_strcollIter_3_4) ucol_strcollIter_3_4;
  decltype(&::ORV_strToUpper) ORV_strToUpper;
  decltype(&::ORV_strToLower) ORV_strToLower;
  decltype(&::u_strToLower_3_4) u_strToLower_3_4;
  decltype(&::u_strToUpper_3_4) u_strToUpper_3_4;
  decltype(&::uloc_canonicalize_3_4) uloc_canonicalize_3_4;
  decltype(&::ORVGetICUDataset) ORVGetICUDataset;
  decltype(&::ucnv_setFromUCallBack_3_4) ucnv_setFromUCallBack_3_4;
  decltype(&::ucnv_setToUCallBack_3_4) ucnv_setToUCallBack_3_4;
  decltype(&::u_isUWhiteSpace_3_4) u_isUWhiteSpace_3_4;
  decltype(&::ORV_ucol_open) ORV_ucol_open;
  decltype(&::uiter_setFragmentedSBCS) uiter_setFragmentedSBCS;
  decltype(&::uiter_setFragmentedUTF8Simple) uiter_setFragmentedUTF8Simple;

 private:
  template <typename Function>
  void load_symbol(Function*& entry, const char* name, std::type_identity_t<Function*> replacement);

  UniqueLibrary icu_dll_;
  bool missing_entry_ = false;
};

// Owns an ICU converter, which uses its fallback mappings.
class IcuConverter {
 public:
  // Has no converter when `name` is null or ICU does not open it.
  IcuConverter(const UTICU& icu, const char* name, UErrorCode& status);
  ~IcuConverter() { Close(); }
  IcuConverter(const IcuConverter&) = delete;
  IcuConverter& operator=(const IcuConverter&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  UConverter* get() const { return handle_; }
  const UTICU& icu() const { return icu_; }
  // Closes the converter that is open and opens `name` afresh.
  void Open(const char* name, UErrorCode& status);
  void Close();

  // Both drop from the front of the two ranges what they wrote and read. The UTF-16 side must be
  // aligned and hold whole units.
  UErrorCode ToUnicode(MutableByteView& dest, ByteView& src, bool flush);
  UErrorCode FromUnicode(MutableByteView& dest, ByteView& src, bool flush);

 private:
  const UTICU& icu_;
  UConverter* handle_ = nullptr;
};

}  // namespace admintool
