// The installation, home and temporary directories, as the environment names them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// VQDIR16 or, when that is not set at all, VQ16, without any final "/". Empty when there is none,
// and, with errno ENAMETOOLONG, when the value is too long for a path.
std::string GetInstallationRoot();

// The same for BRENVIK.
std::string GetBrenvikInstallationRoot();

// HOME, else the real user's directory in the password database, without one final "/". Nothing
// when there is neither or it is too long for a path.
std::optional<std::string> get_user_home_directory(bool ignore_env = false);
std::optional<std::string> get_true_user_home_directory();

// The first 149 characters of the first variable set among VQTMP16, TMP, TMPDIR and TEMP; empty
// when none is set.
std::string UTGetTempDir();

// UTGetTempDir, else "/tmp".
std::string UTGetTempDirOrDefault();

// An unused, unpredictable name in UTGetTempDirOrDefault that begins with `prefix`. No file is
// created, so open it with O_EXCL. Empty if the system has no random bytes to give.
std::string GetTempFilename(std::string_view prefix = "_T");

}  // namespace admintool
