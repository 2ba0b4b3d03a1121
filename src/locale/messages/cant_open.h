// The report that a file cannot be opened, with its name and the reason.
#pragma once

#include <string_view>

#include "base/types.h"
#include "locale/messages/lang_string.h"

namespace admintool {

// What the file was wanted for, which chooses the wording.
enum class FileRole {
  kOther = 0,
  kDatabase = 1,  // or a transaction log
  kOutput = 2,
  kTemporary = 3,
  kCollation = 4,
};

// The reason is in errno.
void CantOpen(std::string_view name, FileRole role, MSG_CALLBACK callback,
              const UTLangStringBase& strings = OSLangString);

void CantOpenUTError(std::string_view name, FileRole role, const UTErrorCode& error,
                     MSG_CALLBACK callback, const UTLangStringBase& strings = OSLangString);

}  // namespace admintool
