#include "log/transfer/utf16_converter.h"

#include "locale/charset/ut_locale.h"
#include "log/source/scan_codes.h"

namespace admintool::ltl {
namespace {

// Room for what the previous chunk left over.
constexpr size_t kCarriedBytes = 16;

}  // namespace

Utf16Converter::Utf16Converter() : converter_(&Locale) {}

std::string_view Utf16Converter::convert_nchar_to_utf16(const char* charset, std::string_view chunk,
                                                        bool last) {
  if (charset_.empty() || charset_ != charset) Select(charset);
  converted_.resize(converter_.conv().max_dest_size(chunk.size() + kCarriedBytes));
  MutableByteView room(reinterpret_cast<uint8_t*>(converted_.data()), converted_.size());
  ByteView source = AsBytes(chunk);
  if (converter_.ContinueConvert(pivot_, room, source, last) != ORV_CONV_OK) suicide(kScanCorrupt);
  if (last) converter_.Reset();
  return std::string_view(converted_).substr(0, converted_.size() - room.size());
}

void Utf16Converter::Select(const char* charset) {
  const CharsetInfo* source = UTLocale::GetCharsetInfoFromLabel(charset);
  if (!converter_.SetEncodings(UTLocale::UTF16PE(), source)) suicide(kScanCorrupt);
  converter_.stop_at().set(CharsetConversionFlags::kAll);
  charset_ = charset;
}

}  // namespace admintool::ltl
