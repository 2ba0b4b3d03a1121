#include "esqlprep/output/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace admintool::esqlprep {
namespace {

// Of a 64-bit number, its sign included.
constexpr size_t kMaxDigits = std::numeric_limits<int64_t>::digits10 + 2;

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

// Neither "*/" nor "/*" may stand in a comment, nor a trigraph: "??/" and a line end join the lines
// around them. This is the byte that must not follow each byte, or a value that no byte has.
constexpr auto kCommentBreaker = [] {
  std::array<int, kByteValues> breaker{};
  breaker.fill(-1);
  breaker['*'] = '/';
  breaker['/'] = '*';
  breaker['?'] = '?';
  return breaker;
}();

// The compiler joins a continued line before it looks for the end of a comment, so these bytes do
// not part a pair.
constexpr auto kCommentContinuation = [] {
  std::array<bool, kByteValues> continuation{};
  for (const uint8_t byte : {'\\', '\r', '\n'}) continuation[byte] = true;
  return continuation;
}();

}  // namespace

std::string EscapeForC(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  char previous = '\0';
  for (size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    // Two question marks in a row could begin a trigraph.
    const bool trigraph = byte == '?' && previous == '?';
    previous = byte;
    if (!trigraph && byte != '"' && byte != '\\' && byte != '\n' && byte != '\r') continue;
    result.append(text.substr(copied, i - copied)) += '\\';
    result += byte == '\n' ? 'n' : byte == '\r' ? 'r' : byte;
    copied = i + 1;
  }
  return result.append(text.substr(copied));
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
  char last = last_in_comment_;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (kCommentBreaker[static_cast<uint8_t>(last)] == byte) {
      Copy(text.substr(written, i - written));
      Copy(" ");
      written = i;
    }
    if (!kCommentContinuation[byte]) last = static_cast<char>(byte);
  }
  last_in_comment_ = last;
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
  const TemplatePieces& pieces = settings_.KLDySQL ? text.kldys_pieces : text.pieces;
  if (settings_.MaxLineWidth > 0) {
    return Expand(pieces, args, [&](std::string_view piece) { WriteWrapped(file, piece); });
  }
  // Most expansions go straight into the buffer, which is checked for room once.
  char* const start = file.Room(MaxExpandedSize(pieces, args));
  if (!start) return Expand(pieces, args, [&](std::string_view piece) { file.Write(piece); });
  char* end = start;
  Expand(pieces, args,
         [&](std::string_view piece) { end = std::copy(piece.begin(), piece.end(), end); });
  file.Commit(end);
}

template <typename WriteText>
void Output::Expand(const TemplatePieces& pieces, std::initializer_list<Argument> args,
                    WriteText write) const {
  const Argument* next = args.begin();
  for (const auto& [piece, directive] : pieces.pieces()) {
    write(piece);
    if ((directive == 's' || directive == 'd') && next != args.end()) {
      const Argument& argument = *next++;
      if (!argument.is_number) {
        write(argument.text);
        continue;
      }
      std::array<char, kMaxDigits> digits;
      write({digits.begin(), std::to_chars(digits.begin(), digits.end(), argument.number).ptr});
    } else if (directive != '\0') {
      write(directive == 'c' ? SqlcaSpec() : directive == '%' ? "%" : "?");
    }
  }
}

size_t Output::MaxExpandedSize(const TemplatePieces& pieces,
                               std::initializer_list<Argument> args) const {
  size_t size =
      pieces.text_size() + pieces.pieces().size() * std::max<size_t>(SqlcaSpec().size(), 1);
  for (const Argument& argument : args)
    size += argument.is_number ? kMaxDigits : argument.text.size();
  return size;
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
