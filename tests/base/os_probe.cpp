// Shows the Python tests what is settled once per process, and the version record of a file.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/os/uuid.h"
#include "base/paths/resource_tree.h"
#include "base/version/own_record.h"
#include "base/version/record.h"

namespace admintool {
namespace {

int PrintUuids(int count) {
  for (int i = 0; i < count; ++i) std::puts(UUIDToString(UUIDGen()).c_str());
  return 0;
}

int PrintResourceTree(const char* server) {
  // The mask prints in octal and the two flags as 0 or 1, one value per line in this fixed order.
  std::printf("%s\n%s\n%o\n%d\n%d\n", GetUnixResourceRoot().c_str(),
              GetEngineTempRoot(server).c_str(), GetResourceTreeFileCreationMask(),
              CanCreateUnixResourceRoot(), EngineResourceRootExist(server));
  return 0;
}

int PrintRecord(const char* file) {
  tc info;
  if (__Get_dbversion_info(file, info, /*follow_link=*/true) != FOUND_DBVERSION) return 1;
  for (const ta& entry : info.args) {
    // A NUL ends each entry, so values may contain newlines. It is passed as an argument because a
    // NUL inside the format would end the format.
    std::printf("%s=%s%c", entry.label.c_str(), entry.value.c_str(), '\0');
  }
  return 0;
}

int Run(std::string_view command, const char* argument) {
  if (command == "uuids") return PrintUuids(std::stoi(argument));
  if (command == "tree") return PrintResourceTree(argument);
  if (command == "create-tree") return CreateUnixResourceRoot() ? 0 : 1;
  if (command == "record") return PrintRecord(argument);
  // puts is negative only on failure, so the comparison yields exit status 0 or 1.
  if (command == "own-entry") return std::puts(OwnVersionEntry(std::stoi(argument)).c_str()) < 0;
  return 2;
}

}  // namespace
}  // namespace admintool

// With a command alone, argv[2] is the null pointer that ends argv; only create-tree and unknown
// commands leave it unread.
int main(int argc, char** argv) { return argc < 2 ? 2 : admintool::Run(argv[1], argv[2]); }
