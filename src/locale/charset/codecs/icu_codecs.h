// The codecs that go through ICU. They are supported only when ICU opens the character set without
// so much as a warning. A character that is merely unassigned counts as both unmappable and
// illegal.
#pragma once

#include "locale/charset/codecs/utf16_driver.h"
#include "locale/charset/icu/icu_binding.h"

namespace admintool {

// What the two directions share: the converter, and the callback that ICU had before ours, which
// writes the substitutes.
template <typename Base, typename Callback>
class IcuCodec : public Base {
 public:
  void close() override;

 protected:
  IcuCodec(const UTICU& icu, const CharsetInfo* charset);

  // Records the bad character that ICU reports, if it is one, and tells whether to stop at it.
  bool StopsAt(UConverterCallbackReason reason, UErrorCode error);

  UErrorCode open_status_ = U_ZERO_ERROR;
  Callback old_callback_ = nullptr;
  const void* old_context_ = nullptr;
  IcuConverter cvth_;
};

class ToUTF16ICUCharsetConverter final
    : public IcuCodec<ToUTF16CharsetConverterBase, UConverterToUCallback> {
 public:
  ToUTF16ICUCharsetConverter(const UTICU& icu, const CharsetInfo* src);
  ~ToUTF16ICUCharsetConverter() override { close(); }  // closing calls on_error

  void Reset() override;

 private:
  ORV_CONV_RET to_utf16_aligned(MutableByteView& dest, ByteView& src, bool finish) override;

  static void on_error(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* error);
};

class FromUTF16ICUCharsetConverter final
    : public IcuCodec<FromUTF16CharsetConverterBase, UConverterFromUCallback> {
 public:
  // `known_bytes` is null or UTLocale's map of the destination, which is quicker to ask than ICU.
  FromUTF16ICUCharsetConverter(const UTICU& icu, const CharsetInfo* dest,
                               const uint8_t* known_bytes);
  ~FromUTF16ICUCharsetConverter() override { close(); }  // closing calls on_error

  void Reset() override;

 private:
  ORV_CONV_RET from_utf16_aligned(MutableByteView& dest, ByteView& src, bool finish) override;

  static void on_error(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                       int32_t length, UChar32 code_point, UConverterCallbackReason reason,
                       UErrorCode* error);

  void InstallCallback();
  size_t UnitsForIcu(ByteView src, bool& lone_lead) const;
  ORV_CONV_RET PassToIcu(MutableByteView& dest, ByteView& src, bool finish, bool lone_lead);

  const uint8_t* known_bytes_;
  bool icu_holds_text_ = false;    // which must come out before anything from `known_bytes_`
  bool icu_holds_lead_ = false;    // a high surrogate, which waits for the next unit
  bool ending_lone_lead_ = false;  // while ICU's input is ended behind a surrogate without a pair
  bool stopped_ = false;           // at a bad character, since the converter was opened
};

}  // namespace admintool
