// Reaches settings files and connection strings from another process.
//
//   add FILE SECTION [OPTION VALUE]...   writes a section
//   truncate FILE                        empties the file
//   retry FILE TRIES                     opens for update without waiting for the lock
//   complete STRING                      prints the completed connection string
//   decrypt TEXT                         prints the password behind an EncryptedPassword

#include <iostream>
#include <string>
#include <vector>

#include "config/connection_strings/connect_string.h"
#include "config/data_sources/client_parms.h"
#include "config/settings/ini_file.h"

namespace admintool {
namespace {

bool Run(const std::vector<std::string>& args) {
  const std::string& command = args.at(1);
  if (command == "complete") {
    a_string_parms sp;
    return ParseDBClientStringParms(args.at(2), sp) == PARSE_OK && std::cout
                                                                       << BuildConnectString(sp);
  }
  if (command == "decrypt") {
    const std::optional<std::string> password = DecryptENP(args.at(2));
    return password && std::cout << *password;
  }

  c_odbc_inifile file(args.at(2));
  if (command == "truncate") return file.open_truncate();
  if (command == "retry") return file.open_retry(std::stoi(args.at(3)));
  c_cfg_section section(args.at(3));
  for (size_t i = 4; i < args.size(); i += 2) section.set_value(args[i], args.at(i + 1));
  return file.open() && file.write_section(section) && file.close();
}

}  // namespace
}  // namespace admintool

int main(int argc, char** argv) { return admintool::Run({argv, argv + argc}) ? 0 : 1; }
