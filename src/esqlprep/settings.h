// What the command line asks for. It does not change once the input is open.
#pragma once

#include <cstdint>
#include <string>

#include "esqlprep/flagger/sql_flagger.h"

namespace admintool::esqlprep {

// Where the descriptors of a statement live.
enum class SqldaMode {
  kStatic = 1,  // static ones for each statement
  kShared = 2,  // two static ones for the whole file
  kLocal = 3,   // in the statement's block
};

// Where multibyte characters are written as hexadecimal escapes.
enum class MultibyteEscapes { kNowhere = 0, kInSql = 1, kInSqlAndC = 2 };

enum class TargetSystem { kWindows = 5, kNetWare = 8, kUnix = 14, kUnix64 = 15 };

// The largest size that a declaration may give, and the length of a string without one.
inline constexpr int32_t kMaxDimension = 32767;

struct Settings {
  std::string InFileName;
  std::string OutFileName;
  std::string ProgName;   // the input's name without directory and extension
  std::string collation;  // a label, or empty

  SqldaMode Sqldas = SqldaMode::kLocal;
  MultibyteEscapes ConvertMBS = MultibyteEscapes::kNowhere;
  TargetSystem OperatingSystem = TargetSystem::kUnix64;
  int MaxStringLen = 500;  // longer texts become lists of characters
  int MaxLineWidth = -1;   // no wrapping
  int32_t MaxCharHostVar = kMaxDimension;
  bool DefaultReadOnly = true;
  bool LineInfoFlag = false;
  bool KLDySQL = false;  // the code is for the embedded database
  bool declares_sqlcode = false;
  bool quiet = false;

  SQLFlagger flagger;
  // What becomes of the type words of a declaration section that are not plain C.
  bool ansi_types_error = false;
  bool ansi_types_warning = false;
};

}  // namespace admintool::esqlprep
