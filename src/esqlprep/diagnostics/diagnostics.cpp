/*
 * Writes each report as one line on standard output, made from the message behind its code and the
 * place it concerns. Errors and warnings share PrintLine; ReportError alone also sets the flag
 * that later decides the exit status.
 */
#include "esqlprep/diagnostics/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "locale/messages/lang_string.h"
#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

// Enough of a token to recognize it, on one line.
std::string_view Excerpt(std::string_view token) {
  constexpr size_t kLongestExcerpt = 60;
  // Without a line end, find_first_of gives npos and the limit of 60 applies; "ab\ncd" is cut to
  // "ab".
  return token.substr(0, std::min(token.find_first_of("\r\n"), kLongestExcerpt));
}

}  // namespace

void printinfo(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void printinfo_err(std::string_view line) {
  // Empties standard output first, so that the line comes after earlier output where both streams
  // share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void Diagnostics::printerr(int32_t number, std::string_view text) const {
  PrintLine(msg::kPrepErrorLine, number, text);
}

void Diagnostics::ReportError(an_error_string code, MessageArgs args) {
  failed_ = true;
  printerr(ErrorNumber(code), OSLangString.VFormat(ErrorStringID(code), args));
}

void Diagnostics::ReportWarning(an_error_string code, MessageArgs args) const {
  PrintLine(msg::kPrepWarningLine, ErrorNumber(code),
            OSLangString.VFormat(ErrorStringID(code), args));
}

void Diagnostics::PrintLine(uint32_t line_message, int32_t number, std::string_view text) const {
  const std::string file =
      input_.empty() ? OSLangString.Format(msg::kPrepNoFile) : std::string(input_.Source_Name());
  // A place that was set replaces line and token, but not the file name.
  const Place place = place_.value_or(Place{input_.Source_Line(), input_.Source_Token()});
  printinfo(
      OSLangString.Format(line_message, file, place.line, number, Excerpt(place.token), text));
  std::fflush(stdout);  // an interrupt must not lose it
}

}  // namespace admintool::esqlprep
