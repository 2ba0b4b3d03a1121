#include "dbserver/server/connections/charsets.h"

#include <string>

#include "base/text/ascii.h"
#include "locale/charset/converter/converter.h"
#include "locale/charset/ut_locale.h"

namespace dbserver {

using admintool::UTLocale;

Recoder::Recoder() = default;
Recoder::~Recoder() = default;

void Recoder::Set(const admintool::CharsetInfo* to, const admintool::CharsetInfo* from) {
  to_ = to;
  from_ = from;
  converter_.reset();
  lossy_ = false;
}

std::string_view Recoder::Convert(std::string_view text) {
  if (!converter_) {
    converter_ = std::make_unique<admintool::CharsetConverter>(&admintool::Locale, to_, from_);
  }
  converter_->Convert(buffer_, text);
  lossy_ = (converter_->encountered().word() &
            admintool::CharsetConversionFlags::unmappable_character) != 0;
  return buffer_;
}

ConnectionCharsets::ConnectionCharsets(Charset database) : database_(database) {
  for (const bool national : {false, true}) Set(national, Own(national));
}

ConnectionCharsets::Charset ConnectionCharsets::Own(bool national) const {
  return national ? UTLocale::UTF8() : database_;
}

Status ConnectionCharsets::Set(bool national, std::string_view label) {
  // "unknown" and its kin ask, like "NONE", for no conversion at all.
  const Charset charset = UTLocale::isAcceptableUnknownCharsetLabel(std::string(label).c_str())
                              ? Own(national)
                              : UTLocale::GetCharsetInfoFromLabel(label);
  // SQL text and terminated strings need a character set that includes ASCII.
  if (charset == nullptr || (!national && charset->min_char_size() > 1)) {
    return Fail(Code::kUnknownCharset, "A connection cannot have the character set '", label, "'.");
  }
  Set(national, charset);
  return {};
}

void ConnectionCharsets::Set(bool national, Charset charset) {
  Side& side = sides_[national];
  side.charset = charset;
  for (const bool national_value : {false, true}) {
    side.to_client[national_value].Set(charset, Own(national_value));
    side.from_client[national_value].Set(Own(national_value), charset);
  }
}

}  // namespace dbserver
