#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "esqlprep/arena.h"
#include "esqlprep/codegen/symbols.h"
#include "esqlprep/output/output.h"

namespace admintool::esqlprep {

// One of the two descriptors that a statement can pass.
struct an_sqlda_desc {
  std::string_view dynname;  // its name when all statements share it
  size_t max_size = 0;       // the most entries that any statement has needed
};

// "__SQLV_", the first 8 characters of the program's name with "_" for all but letters and digits,
// and "_": the names that the preprocessor makes begin so and end in a number.
std::string GeneratedNameStem(std::string_view program);

// What WHENEVER can react to.
enum Condition { kSqlError, kSqlWarning, kNotFound, kConditionCount };

// What the actions of all statements work with. It follows the order of the file, and knows nothing
// of its C blocks. Texts that the actions return are valid to the end of the statement.
struct Generator {
  const Settings& settings;
  const SourceCharset& charset;
  Diagnostics& diagnostics;
  Output& output;
  Arena& arena;

  SymbolTable symbols{};
  int HVCount = 1;  // numbers the generated names
  const std::string name_stem = GeneratedNameStem(settings.ProgName);
  const a_hostvar_symbol* ProgNameSym = nullptr;
  an_sqlda_desc sqlda1{"__SQL_defsqlda1"};  // for input, or a statement's only list
  an_sqlda_desc sqlda2{"__SQL_defsqlda2"};
  std::array<std::string, kConditionCount> Actions{};  // C code; empty for CONTINUE
  bool IsDeclarationOfSQLCODE = settings.declares_sqlcode;
  bool IsDeclarationOfSQLSTATE = false;
  bool emitted_verify_code = false;
};

}  // namespace admintool::esqlprep
