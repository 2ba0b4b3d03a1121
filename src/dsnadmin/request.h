// What the command line asks for, and how the program ends.
#pragma once

#include <string>
#include <string_view>

#include "config/settings/ini_section.h"

namespace admintool::dsnadmin {

inline constexpr std::string_view kProgramName = "dsnadmin";

enum ExitStatus {
  kExitOkay = 0,
  kExitNoSuchDataSource = 1,  // or it is another driver's
  kExitFailed = 3,            // or the user declined
  kExitBadCommandLine = 255,
};

enum class Operation { kNone, kList, kGet, kWrite, kDelete, kListParameters, kListAllParameters };

// Whose data source it is. DSN_ALL only occurs in a request, where it admits any driver's.
enum DsnType { DSN_OTHER = 0, DSN_QD = 1, DSN_ORACLE = 2, DSN_ALL = 3 };

enum class Verbosity {
  kPlain,
  kBrief,       // as a connection string
  kParameters,  // one known parameter on each line
  kAllEntries,  // the section as it stands
};

struct Request {
  Operation operation = Operation::kNone;
  DsnType DSN_Type = DSN_QD;
  std::string DSN_Name;
  Verbosity Verbose = Verbosity::kPlain;
  bool GetCmd = false;  // show data sources as commands that recreate them
  bool IncludeDriver = false;
  bool DisplayFilename = false;
  bool SearchForFile = true;
  bool EncryptPassword = false;
  bool Ask_for_confirmation = true;
  bool quietheader = false;  // no banner

  std::string output_file;
  c_cfg_section section;  // what a write stores
};

}  // namespace admintool::dsnadmin
