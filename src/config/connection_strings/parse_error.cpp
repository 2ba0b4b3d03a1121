#include "config/connection_strings/parse_error.h"

#include "config/connection_strings/keyword_slots.h"
#include "locale/messages/lang_string.h"
#include "messages/config.h"

namespace admintool {
namespace {

uint32_t MessageFor(a_parse_ret code) {
  switch (code) {
    case PARSE_NO_MEM:
      return msg::kParseNoMemory;
    case PARSE_NO_EQUAL_SIGN:
      return msg::kParseNoEqualSign;
    case PARSE_MISSING_QUOTE:
      return msg::kParseMissingQuote;
    case PARSE_BAD_KEYWORD:
      return msg::kParseBadKeyword;
    case PARSE_BRACE_MISMATCH:
      return msg::kParseBraceMismatch;
    case PARSE_NO_INI_FILE:
      return msg::kParseNoDataSourceFile;
    case PARSE_FILE_ERROR:
      return msg::kParseDataSourceFileError;
    case PARSE_INVALID_DSN:
      return msg::kParseInvalidDataSource;
    default:
      return msg::kParseBadValue;
  }
}

std::string_view Culprit(a_parse_ret code, const a_string_parms& sp) {
  if (code == PARSE_NO_MEM) return "";
  // A file data source has no name in that slot, only in the error text.
  const bool named = code == PARSE_INVALID_DSN && sp.has(client_key::kDataSourceName);
  return named ? sp.get(client_key::kDataSourceName) : sp.error_text();
}

}  // namespace

std::string GetParseErrorInfo(a_parse_ret code, const a_string_parms& sp,
                              const UTLangStringBase& langstring) {
  if (code == PARSE_OK) return {};
  char text[kMessageBufferSize];
  return {text, langstring.FormatMiscLangStr(MessageFor(code), text, Culprit(code, sp))};
}

}  // namespace admintool
