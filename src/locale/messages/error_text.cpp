#include "locale/messages/error_text.h"

#include <cerrno>

#include "locale/messages/lang_string.h"
#include "messages/errors.h"

namespace admintool {
namespace {

struct ierror_tab {
  a_db_init_error error;
  uint32_t msg_id;
  a_db_init_parm_type parmtype;
  an_errmap_index sqlstate = I_SQLSTATE_NOERROR;
};

constexpr ierror_tab ErrorTable[] = {
    {FILE_OKAY, msg::kDbInitOkay, IERR_NEVER, I_SQLSTATE_NONE},
    {FILE_NOT_DB, msg::kDbInitNotDatabase, IERR_DBNAME, I_SQLSTATE_FILE_NOT_DB},
    {FILE_NO_ACCESS, msg::kDbInitNoAccess, IERR_DBNAME, I_SQLSTATE_DATABASE_NOT_FOUND},
    {FILE_WRONG_VERSION, msg::kDbInitWrongVersion, IERR_DBNAME, I_SQLSTATE_FILE_WRONG_VERSION},
    {FILE_BAD_DB, msg::kDbInitBadDatabase, IERR_DBNAME, I_SQLSTATE_FILE_BAD_DB},
    {FILE_NO_DB, msg::kDbInitNoDatabase, IERR_DBNAME},
    {FILE_WRONG_DB, msg::kDbInitWrongDatabase, IERR_LOGNAME},
    {FILE_UNABLE_TO_START_DB, msg::kDbInitUnableToStart, IERR_DBNAME},
    {FILE_UPGRADE_SOFTWARE, msg::kDbInitUpgradeSoftware, IERR_DBNAME_CAPABILITY,
     I_SQLSTATE_UNABLE_TO_START_DATABASE_VER_NEWER},
    {FILE_UPGRADE_DATABASE, msg::kDbInitUpgradeDatabase, IERR_DBNAME_CAPABILITY,
     I_SQLSTATE_UPGRADE_DATABASE},
    {FILE_LOG_TOO_SHORT, msg::kDbInitLogTooShort, IERR_LOGNAME, I_SQLSTATE_LOG_TOO_SHORT},
    {FILE_EXPECTING_NO_REDO, msg::kDbInitExpectingNoLog, IERR_LOGNAME,
     I_SQLSTATE_EXPECTING_NO_REDO},
    {FILE_CORRUPT_REDO, msg::kDbInitCorruptLog, IERR_LOGNAME, I_SQLSTATE_CORRUPT_REDO},
    {FILE_LOG_OLDER_THAN_DB, msg::kDbInitLogOlderThanDatabase, IERR_LOGNAME,
     I_SQLSTATE_LOG_OLDER_THAN_DB},
    {FILE_LOG_NEWER_THAN_DB, msg::kDbInitLogNewerThanDatabase, IERR_LOGNAME,
     I_SQLSTATE_LOG_NEWER_THAN_DB},
    {FILE_LOG_OFFSETS_DONT_MATCH, msg::kDbInitLogOffsetsDiffer, IERR_LOGNAME,
     I_SQLSTATE_LOG_OFFSETS_DONT_MATCH},
    {FILE_LOG_NOT_FOUND, msg::kDbInitLogNotFound, IERR_LOGNAME, I_SQLSTATE_LOG_NOT_FOUND},
    {FILE_NOT_FOUND, msg::kDbInitFileNotFound, IERR_UNKNOWN},
    {FILE_PERMISSION_DENIED, msg::kDbInitPermissionDenied, IERR_UNKNOWN},
    {FILE_CORRUPT_REDO_MIRROR, msg::kDbInitCorruptMirror, IERR_MIRROR,
     I_SQLSTATE_CORRUPT_REDO_MIRROR},
    {FILE_CORRUPT_REDO_OR_MIRROR, msg::kDbInitCorruptLogOrMirror, IERR_LOG_MIRROR,
     I_SQLSTATE_CORRUPT_REDO_OR_MIRROR},
    {FILE_NO_DLL_LOAD, msg::kDbInitLibraryNotLoaded, IERR_NOPARMS, I_SQLSTATE_STORE_NOT_LOADED},
    {FILE_NO_DLL_ENTRY, msg::kDbInitLibraryEntryMissing, IERR_NOPARMS,
     I_SQLSTATE_STORE_ENTRY_NOT_FOUND},
    {FILE_PARSER_VERSION_MISMATCH, msg::kDbInitParserVersionMismatch, IERR_NOPARMS},
    {FILE_STORE_VERSION_MISMATCH, msg::kDbInitStoreVersionMismatch, IERR_NOPARMS,
     I_SQLSTATE_STORE_VERSION_MISMATCH},
    {FILE_SHARE_VIOLATION, msg::kDbInitFileInUse, IERR_DBNAME, I_SQLSTATE_FILE_IN_USE},
    {FILE_WRONG_ENCRYPTION_KEY, msg::kDbInitWrongKey, IERR_DBNAME, I_SQLSTATE_BAD_ENCRYPTION_KEY},
    {FILE_MISSING_ENCRYPTION_KEY, msg::kDbInitMissingKey, IERR_DBNAME,
     I_SQLSTATE_BAD_ENCRYPTION_KEY},
    {FILE_UNKNOWN_ENCRYPTION_ALGORITHM, msg::kDbInitUnknownAlgorithm, IERR_NOPARMS,
     I_SQLSTATE_UNKNOWN_ENCRYPTION_ALGORITHM},
    {FILE_MISSING_ENCRYPTION_DLL, msg::kDbInitMissingEncryptionLibrary, IERR_DLLNAME},
    {FILE_FIPS_NOT_SUPPORTED, msg::kDbInitFipsNotSupported, IERR_NOPARMS},
    {FILE_INVALID_ALIAS, msg::kDbInitInvalidAlias, IERR_NOPARMS},
    {FILE_INTERNAL_ERROR, msg::kDbInitInternalError, IERR_NOPARMS},
    {FILE_UNKNOWN_ERROR, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_PAGE_SIZE_TOO_BIG, msg::kDbInitPageSizeTooBig, IERR_DBNAME, I_SQLSTATE_PAGE_SIZE_TOO_BIG},
    {FILE_ENGINE_NOT_RUNNING, msg::kDbInitNoMessage, IERR_NEVER, I_SQLSTATE_ENGINE_NOT_RUNNING},
    {FILE_FORCED_RECOVERY_OKAY, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_LOG_NAME_NOT_FOUND, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_LOG_NAME_TOO_LONG, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_ALREADY_OPEN, msg::kDbInitAlreadyOpen, IERR_NOPARMS, I_SQLSTATE_ALIAS_CLASH},
    {FILE_IO_ERROR, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_TOO_MANY_OPEN_FILES, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_ACCESS_DENIED, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_WRITE_PROTECT, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_DISK_FULL, msg::kDbInitNoMessage, IERR_NEVER},
    {FILE_PAGE_SIZE_TOO_SMALL, msg::kDbInitPageSizeTooSmall, IERR_DBNAME,
     I_SQLSTATE_PAGE_SIZE_TOO_SMALL},
    {FILE_AUDITING_DB_READ_ONLY, msg::kDbInitAuditingReadOnly, IERR_DBNAME,
     I_SQLSTATE_AUDITING_DB_READ_ONLY},
    {FILE_ALT_SERVER_NAME_NOT_UNIQUE, msg::kDbInitAlternateNameNotUnique, IERR_DBNAME},
    {FILE_ICU_NOT_AVAILABLE, msg::kDbInitIcuNotAvailable, IERR_DBNAME,
     I_SQLSTATE_ICU_NOT_AVAILABLE},
    {FILE_CONV_NOT_AVAILABLE, msg::kDbInitConverterNotAvailable, IERR_DBNAME,
     I_SQLSTATE_FAILED_TO_START_CONVERTER},
    {FILE_ICU_VERSION_MISMATCH, msg::kDbInitIcuVersionMismatch, IERR_DBNAME,
     I_SQLSTATE_ICU_DLL_VERSION_MISMATCH},
    {FILE_CHAR_COLL_NOT_SUPPORTED, msg::kDbInitCharCollationNotSupported, IERR_DBNAME,
     I_SQLSTATE_CHAR_COLLATION_NOT_SUPPORTED},
    {FILE_NCHAR_COLL_NOT_SUPPORTED, msg::kDbInitNcharCollationNotSupported, IERR_DBNAME,
     I_SQLSTATE_NCHAR_COLLATION_NOT_SUPPORTED},
    {FILE_MIRROR_LOG_WITH_DB_MIRROR, msg::kDbInitMirrorLogWithMirroring, IERR_NOPARMS,
     I_SQLSTATE_MIRROR_LOG_WITH_DB_MIRROR},
    {FILE_MIRROR_LOG_MISMATCH, msg::kDbInitMirrorLogMismatch, IERR_NOPARMS},
    {FILE_READ_ONLY_DB_REQUIRES_RECOVERY, msg::kDbInitReadOnlyNeedsRecovery, IERR_DBNAME},
    {FILE_UNKNOWN_ENCRYPTION_ERROR, msg::kDbInitEncryptionError, IERR_GEN_STRING},
    {FILE_INVALID_MIRROR_OPTION, msg::kDbInitInvalidMirrorOption, IERR_NOPARMS},
    {FILE_FORCE_REDO_ON_VQ_DB_UNSUPPORTED, msg::kDbInitForcedRedoUnsupported, IERR_NOPARMS},
};

constexpr ierror_tab kUnknownError = {FILE_ENUM_INIT, msg::kDbInitNoMessage, IERR_UNKNOWN};

struct ErrnoMessage {
  int errno_value;
  uint32_t message;
};

constexpr ErrnoMessage kErrnoMessages[] = {
    {0, msg::kErrnoNone},
    {ENOENT, msg::kErrnoNoEntry},
    {EIO, msg::kErrnoInputOutput},
    {E2BIG, msg::kErrnoArgumentListTooLong},
    {ENOEXEC, msg::kErrnoNotExecutable},
    {EBADF, msg::kErrnoBadDescriptor},
    {EAGAIN, msg::kErrnoTryAgain},
    {ENOMEM, msg::kErrnoNoMemory},
    {EACCES, msg::kErrnoPermissionDenied},
    {EBUSY, msg::kErrnoBusy},
    {EEXIST, msg::kErrnoFileExists},
    {EXDEV, msg::kErrnoCrossDevice},
    {ENODEV, msg::kErrnoNoDevice},
    {ENOTDIR, msg::kErrnoNotDirectory},
    {EISDIR, msg::kErrnoIsDirectory},
    {EINVAL, msg::kErrnoInvalidArgument},
    {ENFILE, msg::kErrnoSystemFileLimit},
    {EMFILE, msg::kErrnoProcessFileLimit},
    {ENOSPC, msg::kErrnoNoSpace},
    {EROFS, msg::kErrnoReadOnly},
    {EDOM, msg::kErrnoDomain},
    {ERANGE, msg::kErrnoRange},
    {EDEADLK, msg::kErrnoDeadlock},
    {ENAMETOOLONG, msg::kErrnoNameTooLong},
};

const ierror_tab& FindRow(a_db_init_error error) {
  for (const ierror_tab& row : ErrorTable) {
    if (row.error == error) return row;
  }
  return kUnknownError;
}

uint32_t ConversionMessage(ORV_CONV_RET result) {
  switch (result) {
    case ORV_CONV_DST_BUFFER_OVERRUN:
      return msg::kConversionOverrun;
    case ORV_CONV_ILLEGAL_CHARACTER:
      return msg::kConversionIllegalCharacter;
    case ORV_CONV_FATAL_ERROR:
      return msg::kConversionFatalError;
    case ORV_CONV_PRODUCT_TABLE_CORRUPTED:
      return msg::kConversionTableCorrupted;
    case ORV_CONV_UNKNOWN_CID:
      return msg::kConversionUnknownCharset;
    default:
      return msg::kConversionOtherResult;
  }
}

}  // namespace

bool MapADBInitError(a_db_init_error error, uint32_t& message) {
  const uint32_t listed = FindRow(error).msg_id;
  message = listed == msg::kDbInitNoMessage ? 0 : listed;
  return message != 0;
}

uint32_t MapADBInitError(a_db_init_error error) {
  uint32_t message = 0;
  return MapADBInitError(error, message) ? message : UTLangStringBase::GetStrerrorStringID(error);
}

std::string MapADBInitErrorToString(const UTLangStringBase& strings, a_db_init_error error,
                                    const char* arg1, const char* arg2) {
  return strings.FormatErrorMessage(UTErrorCode(error), arg1, arg2);
}

an_errmap_index DBInitErrorSQLSTATE(a_db_init_error error) { return FindRow(error).sqlstate; }

a_db_init_parm_type DBInitErrorParmType(a_db_init_error error) { return FindRow(error).parmtype; }

uint32_t UTLangStringBase::GetStrerrorStringID(int errno_value) {
  for (const ErrnoMessage& row : kErrnoMessages) {
    if (row.errno_value == errno_value) return row.message;
  }
  return msg::kErrnoOther;
}

std::string UTLangStringBase::Strerror(int errno_value) const {
  return Format(GetStrerrorStringID(errno_value), errno_value);
}

std::string UTLangStringBase::VFormatErrorMessage(const UTErrorCode& error,
                                                  MessageArgs args) const {
  switch (error.get_type()) {
    case UTErrorType::ET_POSIX:
      return Strerror(error.get_code());
    case UTErrorType::ET_DB_INIT: {
      uint32_t message = 0;
      const bool has_message = MapADBInitError(a_db_init_error{error.get_code()}, message);
      return has_message ? VFormat(message, args) : Strerror(error.get_code());
    }
  }
  return {};
}

std::string UTLangStringBase::GetORVConvRetString(ORV_CONV_RET result) const {
  return Format(ConversionMessage(result), result);
}

}  // namespace admintool
