#include "locale/messages/cant_open.h"

#include "locale/messages/output.h"
#include "messages/locale.h"

namespace admintool {
namespace {

uint32_t CantOpenMessage(FileRole role) {
  switch (role) {
    case FileRole::kDatabase:
      return msg::kCannotOpenDatabaseFile;
    case FileRole::kOutput:
      return msg::kCannotOpenOutputFile;
    case FileRole::kTemporary:
      return msg::kCannotOpenTemporaryFile;
    case FileRole::kCollation:
      return msg::kCannotOpenCollationFile;
    default:
      return msg::kCannotOpenFile;
  }
}

}  // namespace

void CantOpen(std::string_view name, FileRole role, MSG_CALLBACK callback,
              const UTLangStringBase& strings) {
  CantOpenUTError(name, role, UTErrorCode::FromErrno(), callback, strings);
}

void CantOpenUTError(std::string_view name, FileRole role, const UTErrorCode& error,
                     MSG_CALLBACK callback, const UTLangStringBase& strings) {
  MessageByID(strings, callback, CantOpenMessage(role), name,
              strings.FormatErrorMessage(error, name));
}

}  // namespace admintool
