// The generated file. From EXEC SQL INCLUDE SQLCA on it is written as two streams: declarations go
// straight to the file, and code waits in a temporary file until all of them are there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "esqlprep/diagnostics/diagnostics.h"
#include "esqlprep/input/input_stack.h"
#include "esqlprep/input/source_charset.h"
#include "esqlprep/output/output_file.h"
#include "esqlprep/output/templates.h"
#include "esqlprep/settings.h"

namespace admintool::esqlprep {

// The version of the client library that the generated code calls.
inline constexpr int kClientLibraryVersion = 16;

// The text as it must stand between the quotes of a C string literal.
std::string EscapeForC(std::string_view text);

class Output {
 public:
  Output(const Settings& settings, const SourceCharset& charset, const InputStack& input,
         Diagnostics& diagnostics, UniqueFd file);

  // The lines that every generated file begins with.
  void WriteHead();

  // Expand a template into the code, the same after a line directive, and into the declarations.
  // The arguments are texts and integers. Declaring anything before switch_output is fatal.
  template <typename... Args>
  void emitcode(const a_string& text, const Args&... args) {
    EmitSource(CodeFile(), text, {Argument(args)...});
  }
  template <typename... Args>
  void emitcodeln(const a_string& text, const Args&... args) {
    LineInfo();
    emitcode(text, args...);
  }
  template <typename... Args>
  void emitdecls(const a_string& text, const Args&... args) {
    EmitSource(DeclsFile(), text, {Argument(args)...});
  }

  // Text of the input, into the code.
  void Copy(std::string_view text) { Write(CodeFile(), text); }
  // Ends the line of code, unless it is empty.
  void EndLine();

  // The comment that shows a statement. Nothing that is put into it can end it.
  void OpenComment();
  void put_comment(std::string_view text);
  void CloseComment() { emitcode(code::kCloseComment); }

  // With -n, a directive that gives the next line of code the number of the input's current line.
  void LineInfo() {
    if (settings_.LineInfoFlag) WriteLineDirective(input_.Source_Line());
  }
  void OpenBlock();

  // The expression for the SQLCA's address, in parentheses. An empty name restores the default.
  std::string_view SqlcaSpec() const { return sqlca_spec_; }
  void setSqlcaSpec(std::string_view name);

  void switch_output();
  bool has_declarations() const { return temporary_ != nullptr; }

  // Completes and closes the file.
  void append_code();

 private:
  struct Argument {
    explicit Argument(std::string_view value) : text(value) {}
    explicit Argument(int64_t value) : number(value), is_number(true) {}

    std::string_view text;
    int64_t number = 0;
    bool is_number = false;
  };

  OutputFile& CodeFile() { return temporary_ ? *temporary_ : file_; }
  OutputFile& DeclsFile();

  void EmitSource(OutputFile& file, const a_string& text, std::initializer_list<Argument> args);
  // Hands the texts that make up the template's expansion to `write`, one by one.
  template <typename WriteText>
  void Expand(const TemplatePieces& pieces, std::initializer_list<Argument> args,
              WriteText write) const;
  size_t MaxExpandedSize(const TemplatePieces& pieces, std::initializer_list<Argument> args) const;
  void WriteLineDirective(int line);
  void Write(OutputFile& file, std::string_view text) {
    settings_.MaxLineWidth > 0 ? WriteWrapped(file, text) : file.Write(text);
  }
  void WriteWrapped(OutputFile& file, std::string_view text);

  const Settings& settings_;
  const SourceCharset& charset_;
  const InputStack& input_;
  Diagnostics& diagnostics_;
  OutputFile file_;
  std::unique_ptr<OutputFile> temporary_;
  std::string sqlca_spec_;
  int line_length_ = 0;
  char last_in_comment_ = ' ';
};

}  // namespace admintool::esqlprep
