// The remote id file, which keeps a database's synchronization id beside the database file.
// docs/rid-file.md describes the format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text/zstring.h"

namespace admintool {

enum class RidResult {
  kOk = 0,
  kNoId = 1,
  kIdTooLong = 2,
  kFileTooLong = 3,  // when reading: the id does not end within the largest possible file
  kCannotCreate = 4,
  kCannotWrite = 5,
  kCannotOpen = 6,
  kCannotRead = 7,
  kNoMarker = 8,
};

// Creates or replaces the file. The id has 1 to 128 characters. Bad arguments leave an existing
// file untouched; after kCannotWrite what was written stays.
RidResult createRidFile(ZString path, std::optional<std::string_view> comment,
                        std::string_view rid);

// `rid` changes only on success.
RidResult extractRid(ZString path, std::string& rid);

}  // namespace admintool
