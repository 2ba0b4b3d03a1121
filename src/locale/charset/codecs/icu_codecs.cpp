#include "locale/charset/codecs/icu_codecs.h"

#include <algorithm>
#include <utility>

#include "locale/charset/codecs/cursor.h"
#include "locale/charset/unicode/unicode_forms.h"

namespace admintool {
namespace {

ORV_CONV_RET ResultOf(UErrorCode status) {
  switch (status) {
    case U_BUFFER_OVERFLOW_ERROR:
      return ORV_CONV_DST_BUFFER_OVERRUN;
    case U_ILLEGAL_CHAR_FOUND:
      return ORV_CONV_ILLEGAL_CHARACTER;
    case U_INVALID_CHAR_FOUND:
      return ORV_CONV_UNMAPPABLE_CHARACTER;
    case U_TRUNCATED_CHAR_FOUND:
      return ORV_CONV_TRUNCATED_CHARACTER;
    default:
      return U_SUCCESS(status) ? ORV_CONV_OK : ORV_CONV_FATAL_ERROR;
  }
}

// Goes as far as the map knows the units.
void MapKnownUnits(const uint8_t* known_bytes, MutableByteView& dest, ByteView& src) {
  CodecCursor at(dest, src);
#pragma GCC unroll 4
  for (size_t count = std::min(at.left() / CodecCursor::kUnit, at.room()); count > 0; --count) {
    const uint8_t byte = known_bytes[at.unit()];
    if (byte == 0) break;
    at.PutByte(byte);
    at.Skip(CodecCursor::kUnit);
  }
}

template <typename Codec>
Codec& CodecOf(const void* context) {
  return *static_cast<Codec*>(const_cast<void*>(context));
}

}  // namespace

template <typename Base, typename Callback>
IcuCodec<Base, Callback>::IcuCodec(const UTICU& icu, const CharsetInfo* charset)
    : Base(charset, false), cvth_(icu, charset->icu_label(), open_status_) {}

template <typename Base, typename Callback>
void IcuCodec<Base, Callback>::close() {
  cvth_.Close();
  Base::close();
}

template <typename Base, typename Callback>
bool IcuCodec<Base, Callback>::StopsAt(UConverterCallbackReason reason, UErrorCode error) {
  using Flags = CharsetConversionFlags;
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return false;
  if (reason == UCNV_UNASSIGNED && this->Meet(Flags::unmappable_character)) return true;
  // ICU has no reason of its own for a character that the input cuts off.
  if (error == U_TRUNCATED_CHAR_FOUND && this->Meet(Flags::truncated_character)) return true;
  return this->Meet(Flags::illegal_character);
}

template class IcuCodec<ToUTF16CharsetConverterBase, UConverterToUCallback>;
template class IcuCodec<FromUTF16CharsetConverterBase, UConverterFromUCallback>;

ToUTF16ICUCharsetConverter::ToUTF16ICUCharsetConverter(const UTICU& icu, const CharsetInfo* src)
    : IcuCodec(icu, src) {
  if (!cvth_) return;
  icu.ucnv_setToUCallBack_3_4(cvth_.get(), on_error, this, &old_callback_, &old_context_,
                              &open_status_);
  is_supported_ = open_status_ == U_ZERO_ERROR;
}

void ToUTF16ICUCharsetConverter::Reset() {
  IcuCodec::Reset();
  if (cvth_) cvth_.icu().ucnv_resetToUnicode_3_4(cvth_.get());
}

ORV_CONV_RET ToUTF16ICUCharsetConverter::to_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                          bool finish) {
  return cvth_ ? ResultOf(cvth_.ToUnicode(dest, src, finish)) : ORV_CONV_FATAL_ERROR;
}

void ToUTF16ICUCharsetConverter::on_error(const void* context, UConverterToUnicodeArgs* args,
                                          const char* bytes, int32_t length,
                                          UConverterCallbackReason reason, UErrorCode* error) {
  auto& codec = CodecOf<ToUTF16ICUCharsetConverter>(context);
  if (codec.StopsAt(reason, *error)) return;
  codec.old_callback_(codec.old_context_, args, bytes, length, reason, error);
}

FromUTF16ICUCharsetConverter::FromUTF16ICUCharsetConverter(const UTICU& icu,
                                                           const CharsetInfo* dest,
                                                           const uint8_t* known_bytes)
    : IcuCodec(icu, dest), known_bytes_(known_bytes) {
  InstallCallback();
}

void FromUTF16ICUCharsetConverter::InstallCallback() {
  if (!cvth_) return;
  cvth_.icu().ucnv_setFromUCallBack_3_4(cvth_.get(), on_error, this, &old_callback_, &old_context_,
                                        &open_status_);
  is_supported_ = open_status_ == U_ZERO_ERROR;
}

// For some unmappable characters ICU first chooses the one-byte substitute of the character set,
// and forgets that choice only once it writes a substitute; resetting keeps it. After a stop the
// next bad character, even one of the next conversion, would get it, so the converter is opened
// afresh.
void FromUTF16ICUCharsetConverter::Reset() {
  IcuCodec::Reset();
  icu_holds_text_ = icu_holds_lead_ = false;
  if (std::exchange(stopped_, false) && cvth_) {
    open_status_ = U_ZERO_ERROR;
    cvth_.Open(dest_csinfo_->icu_label(), open_status_);
    InstallCallback();
  } else if (cvth_) {
    cvth_.icu().ucnv_resetFromUnicode_3_4(cvth_.get());
  }
}

// ICU is given only what the map does not know, so that it never overrules the map: some of its
// tables swap control characters that the map keeps.
ORV_CONV_RET FromUTF16ICUCharsetConverter::from_utf16_aligned(MutableByteView& dest, ByteView& src,
                                                              bool finish) {
  if (!cvth_) return ORV_CONV_FATAL_ERROR;
  for (;;) {
    if (known_bytes_ && !icu_holds_text_) MapKnownUnits(known_bytes_, dest, src);
    bool lone_lead = false;
    const size_t run = known_bytes_ ? UnitsForIcu(src, lone_lead) : src.size();
    const bool all = run == src.size();
    if (run == 0 && !all && !lone_lead && dest.empty()) return ORV_CONV_DST_BUFFER_OVERRUN;
    ByteView piece = src.first(run);
    const ORV_CONV_RET result = PassToIcu(dest, piece, (finish && all) || lone_lead, lone_lead);
    src = src.subspan(run - piece.size());
    if (result != ORV_CONV_OK || all) return result;
  }
}

// The units up to the next one that the map knows. A high surrogate before such a unit has no
// pair: `lone_lead` then asks for ICU's input to be ended there, so that ICU reports it without
// converting the unit after it by its own table.
size_t FromUTF16ICUCharsetConverter::UnitsForIcu(ByteView src, bool& lone_lead) const {
  constexpr size_t kUnit = CodecCursor::kUnit;
  const auto unit = [&](size_t at) { return LoadLittle<char16_t>(src.data() + at); };
  size_t at = 0;
  while (at < src.size() && known_bytes_[unit(at)] == 0) at += kUnit;
  const bool after_lead = at > 0 ? IsHighSurrogate(unit(at - kUnit)) : icu_holds_lead_;
  lone_lead = at < src.size() && after_lead;
  return at;
}

// ICU keeps output that did not fit, and a high surrogate until it has seen the next unit. A
// surrogate that an ended input cuts off counts as illegal when `lone_lead` says that more follows.
ORV_CONV_RET FromUTF16ICUCharsetConverter::PassToIcu(MutableByteView& dest, ByteView& src,
                                                     bool finish, bool lone_lead) {
  if (finish) {
    icu_holds_lead_ = false;
  } else if (!src.empty()) {
    icu_holds_lead_ = IsHighSurrogate(LoadLittle<char16_t>(src.last<CodecCursor::kUnit>().data()));
  }
  ending_lone_lead_ = lone_lead;
  const ORV_CONV_RET result = ResultOf(cvth_.FromUnicode(dest, src, finish));
  ending_lone_lead_ = false;
  icu_holds_text_ = icu_holds_lead_ || result != ORV_CONV_OK;
  return result;
}

void FromUTF16ICUCharsetConverter::on_error(const void* context, UConverterFromUnicodeArgs* args,
                                            const UChar* units, int32_t length, UChar32 code_point,
                                            UConverterCallbackReason reason, UErrorCode* error) {
  auto& codec = CodecOf<FromUTF16ICUCharsetConverter>(context);
  if (codec.ending_lone_lead_ && *error == U_TRUNCATED_CHAR_FOUND) *error = U_ILLEGAL_CHAR_FOUND;
  if (codec.StopsAt(reason, *error)) {
    codec.stopped_ = true;
    return;
  }
  codec.old_callback_(codec.old_context_, args, units, length, code_point, reason, error);
}

}  // namespace admintool
