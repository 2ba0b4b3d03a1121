// The resource tree: the directory under which pipes and per-server files are placed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace admintool {

// UTGetTempDir, else "/tmp/.Quendra", cut to 67 characters and without one final "/". The first
// call of the process settles it.
const std::string& GetUnixResourceRoot();

// A server's directory in the tree. At most 31 characters of the name count; an empty name stands
// for "__Quen__".
std::string GetEngineResourceRoot(std::string_view server_name);
std::string GetEngineTempRoot(std::string_view server_name);
bool EngineResourceRootExist(std::string_view server_name);

// Whether the root is writable or could be created.
bool CanCreateUnixResourceRoot();

// Creates the root and its missing parents with permission 0777 less the tree's mask. A root that
// this makes writable for everybody also gets the sticky bit, so that users cannot replace each
// other's files. True when the root is a directory afterwards.
bool CreateUnixResourceRoot();

// The permission bits withheld from what is created in the tree: those that the user's own
// directories at and above VQTMP withhold from the group and from others. 0 when VQTMP is not set
// or is a shared temporary directory. The first call of the process settles it.
mode_t GetResourceTreeFileCreationMask();

}  // namespace admintool
