#include "esqlprep/output/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace admintool::esqlprep {
namespace {

constexpr int kMajorVersion = 16;
constexpr int kMinorVersion = 0;
constexpr int kMaintenanceVersion = 0;

std::string_view os_string(TargetSystem system) {
  switch (system) {
    case TargetSystem::kWindows:
      return "WINNT";
    case TargetSystem::kNetWare:
      return "NETWARE";
    case TargetSystem::kUnix:
      return "UNIX";
    case TargetSystem::kUnix64:
      return "UNIX64";
  }
  return "UNKNOWN_OS";
}

}  // namespace

std::string EscapeForC(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char byte : text) {
    // Two question marks in a row could begin a trigraph.
    const bool special = byte == '"' || byte == '\\' || (byte == '?' && result.ends_with('?'));
    if (special || byte == '\n' || byte == '\r') result += '\\';
    result += byte == '\n' ? 'n' : byte == '\r' ? 'r' : byte;
  }
  return result;
}

Output::Output(const Settings& settings, const SourceCharset& charset, const InputStack& input,
               Diagnostics& diagnostics, UniqueFd file)
    : settings_(settings),
      charset_(charset),
      input_(input),
      diagnostics_(diagnostics),
      file_(diagnostics, std::move(file), settings.OutFileName) {
  setSqlcaSpec("");
}

void Output::WriteHead() {
  LineInfo();
  if (!settings_.KLDySQL) emitcode(code::kTargetSystem, os_string(settings_.OperatingSystem));
  emitcode(code::kBanner);
  emitcode(code::kMajorVersion, kMajorVersion);
  emitcode(code::kMinorVersion, kMinorVersion);
  emitcode(code::kMaintenanceVersion, kMaintenanceVersion);
  emitcode(code::kClientVersion, kClientLibraryVersion);
  LineInfo();
}

void Output::EndLine() {
  if (!CodeFile().at_line_start()) emitcode(code::kNewline);
}

void Output::OpenComment() {
  emitcode(code::kOpenComment);
  last_in_comment_ = ' ';
}

void Output::put_comment(std::string_view text) {
  size_t written = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    // Neither "*/" nor "/*" may stand in the comment, nor a trigraph: "??/" and a line end join
    // the lines around them.
    const bool pair = (byte == '/' && last_in_comment_ == '*') ||
                      (byte == '*' && last_in_comment_ == '/') ||
                      (byte == '?' && last_in_comment_ == '?');
    if (pair) {
      Copy(text.substr(written, i - written));
      Copy(" ");
      written = i;
    }
    // The compiler joins a continued line before it looks for the end of a comment.
    if (byte != '\\' && byte != '\r' && byte != '\n') last_in_comment_ = byte;
  }
  Copy(text.substr(written));
}

void Output::OpenBlock() {
  // Some compilers blame a brace on the line after its own.
  if (settings_.LineInfoFlag) WriteLineDirective(std::max(input_.Source_Line() - 1, 1));
  emitcode(code::kOpenBlock);
}

void Output::WriteLineDirective(int line) {
  if (input_.empty()) return;
  EndLine();
  emitcode(code::kLineDirective, line, EscapeForC(input_.Source_Name()));
}

void Output::setSqlcaSpec(std::string_view name) {
  sqlca_spec_ = '(' + std::string(name.empty() ? "sqlcaptr" : name) + ')';
}

void Output::switch_output() {
  if (!temporary_) temporary_ = OutputFile::CreateTemporary(diagnostics_);
}

void Output::append_code() {
  if (temporary_) file_.Absorb(*temporary_);
  file_.Close();
}

OutputFile& Output::DeclsFile() {
  if (!has_declarations()) diagnostics_.fatalerror(FERROR_INCLUDE_SQLCA);
  return file_;
}

void Output::EmitSource(OutputFile& file, const a_string& text,
                        std::initializer_list<Argument> args) {
  std::string_view rest = settings_.KLDySQL ? text.kldysstr : text.str;
  const Argument* next = args.begin();
  for (size_t mark; (mark = rest.find('%')) != rest.npos && mark + 1 < rest.size();) {
    Write(file, rest.substr(0, mark));
    const char directive = rest[mark + 1];
    rest.remove_prefix(mark + 2);
    if ((directive == 's' || directive == 'd') && next != args.end()) {
      WriteArgument(file, *next++);
    } else {
      Write(file, directive == 'c' ? SqlcaSpec() : directive == '%' ? "%" : "?");
    }
  }
  Write(file, rest);
}

void Output::WriteArgument(OutputFile& file, const Argument& argument) {
  if (!argument.is_number) return Write(file, argument.text);
  std::array<char, std::numeric_limits<int64_t>::digits10 + 2> digits;
  Write(file, {digits.begin(), std::to_chars(digits.begin(), digits.end(), argument.number).ptr});
}

void Output::WriteWrapped(OutputFile& file, std::string_view text) {
  while (!text.empty()) {
    const std::string_view character = charset_.FirstChar(text);
    if (character == "\n") {
      line_length_ = 0;
    } else if (++line_length_ >= settings_.MaxLineWidth) {
      file.Write("\\\n");
      line_length_ = 1;
    }
    file.Write(character);
    text.remove_prefix(character.size());
  }
}

}  // namespace admintool::esqlprep
