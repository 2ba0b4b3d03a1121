// What is known about each database-file error: its message, what that message's arguments stand
// for, and its SQLSTATE. The texts of error numbers come from UTLangStringBase.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure/db_init_error.h"

namespace admintool {

class UTLangStringBase;

enum a_db_init_parm_type {
  IERR_NOPARMS,
  IERR_DBNAME,
  IERR_LOGNAME,
  IERR_MIRROR,
  IERR_LOG_MIRROR,
  IERR_DBNAME_CAPABILITY,
  IERR_DLLNAME,
  IERR_ALTSERVNAME,
  IERR_GEN_STRING,
  IERR_NEVER,  // the message is not meant to be shown
  IERR_UNKNOWN,
};

// The places of SQLSTATE values in the server's error map.
enum an_errmap_index {
  I_SQLSTATE_NONE = 0,
  I_SQLSTATE_MIRROR_LOG_WITH_DB_MIRROR = 527,
  I_SQLSTATE_NCHAR_COLLATION_NOT_SUPPORTED = 564,
  I_SQLSTATE_CHAR_COLLATION_NOT_SUPPORTED = 565,
  I_SQLSTATE_ICU_DLL_VERSION_MISMATCH = 581,
  I_SQLSTATE_ICU_NOT_AVAILABLE = 627,
  I_SQLSTATE_AUDITING_DB_READ_ONLY = 639,
  I_SQLSTATE_LOG_TOO_SHORT = 676,
  I_SQLSTATE_LOG_OLDER_THAN_DB = 677,
  I_SQLSTATE_LOG_OFFSETS_DONT_MATCH = 678,
  I_SQLSTATE_LOG_NOT_FOUND = 679,
  I_SQLSTATE_LOG_NEWER_THAN_DB = 680,
  I_SQLSTATE_UPGRADE_DATABASE = 681,
  I_SQLSTATE_UNKNOWN_ENCRYPTION_ALGORITHM = 682,
  I_SQLSTATE_EXPECTING_NO_REDO = 683,
  I_SQLSTATE_CORRUPT_REDO_OR_MIRROR = 684,
  I_SQLSTATE_CORRUPT_REDO_MIRROR = 685,
  I_SQLSTATE_CORRUPT_REDO = 686,
  I_SQLSTATE_FILE_BAD_DB = 687,
  I_SQLSTATE_FILE_WRONG_VERSION = 688,
  I_SQLSTATE_FILE_NOT_DB = 689,
  I_SQLSTATE_PAGE_SIZE_TOO_SMALL = 720,
  I_SQLSTATE_UNABLE_TO_START_DATABASE_VER_NEWER = 758,
  I_SQLSTATE_FAILED_TO_START_CONVERTER = 813,
  I_SQLSTATE_BAD_ENCRYPTION_KEY = 837,
  I_SQLSTATE_FILE_IN_USE = 861,
  I_SQLSTATE_STORE_VERSION_MISMATCH = 946,
  I_SQLSTATE_STORE_ENTRY_NOT_FOUND = 1000,
  I_SQLSTATE_STORE_NOT_LOADED = 1001,
  I_SQLSTATE_ENGINE_NOT_RUNNING = 1212,
  I_SQLSTATE_PAGE_SIZE_TOO_BIG = 1215,
  I_SQLSTATE_DATABASE_NOT_FOUND = 1229,
  I_SQLSTATE_ALIAS_CLASH = 1235,
  I_SQLSTATE_NOERROR = 1240,
};

// Whether the error has a message of its own. `message` receives it, or 0.
bool MapADBInitError(a_db_init_error error, uint32_t& message);

// The error's own message, else the general one, whose argument is the error's number.
uint32_t MapADBInitError(a_db_init_error error);

// That message's text.
std::string MapADBInitErrorToString(const UTLangStringBase& strings, a_db_init_error error,
                                    const char* arg1, const char* arg2);

// For an unknown error: I_SQLSTATE_NOERROR and IERR_UNKNOWN.
an_errmap_index DBInitErrorSQLSTATE(a_db_init_error error);
a_db_init_parm_type DBInitErrorParmType(a_db_init_error error);

}  // namespace admintool
