#pragma once

#include <cerrno>
#include <cstdint>

#include "base/failure/db_init_error.h"

namespace admintool {

enum class UTErrorType : uint32_t {
  ET_POSIX = 0,  // An errno value.
  ET_OS = ET_POSIX,
  ET_DB_INIT = 1,  // A result of opening a database or log file.
};

// An error number with its kind. In either kind 0 means no error.
class UTErrorCode {
 public:
  constexpr UTErrorCode() = default;
  constexpr UTErrorCode(UTErrorType type, int code) { set(type, code); }
  constexpr explicit UTErrorCode(a_db_init_error error) { set(UTErrorType::ET_DB_INIT, error); }

  static UTErrorCode FromErrno() { return {UTErrorType::ET_OS, errno}; }

  constexpr UTErrorType get_type() const { return _error_type; }
  constexpr int get_code() const { return static_cast<int>(_error_code); }

  constexpr void set(UTErrorType type, int code) {
    _error_type = type;
    _error_code = static_cast<uint32_t>(code);
  }
  constexpr void clear() { set(UTErrorType::ET_POSIX, 0); }

  constexpr bool is_okay() const { return _error_code == 0; }
  constexpr bool is_error() const { return !is_okay(); }
  constexpr bool is_disk_full() const { return get_posix_equivalent() == ENOSPC || Is(EDQUOT); }
  constexpr bool is_file_not_found() const { return get_posix_equivalent() == ENOENT; }

  // The errno value itself, or the one nearest in meaning to a database-file result.
  constexpr int get_posix_equivalent() const {
    if (_error_type == UTErrorType::ET_POSIX || is_okay()) return get_code();
    switch (get_code()) {
      case FILE_NO_DB:
      case FILE_LOG_NOT_FOUND:
      case FILE_NOT_FOUND:
        return ENOENT;
      case FILE_NO_ACCESS:
      case FILE_PERMISSION_DENIED:
      case FILE_ACCESS_DENIED:
        return EACCES;
      case FILE_TOO_MANY_OPEN_FILES:
        return EMFILE;
      case FILE_WRITE_PROTECT:
        return EROFS;
      case FILE_DISK_FULL:
        return ENOSPC;
      default:
        return EIO;
    }
  }

  constexpr bool operator==(const UTErrorCode&) const = default;

 private:
  constexpr bool Is(int error_number) const {
    return *this == UTErrorCode(UTErrorType::ET_POSIX, error_number);
  }

  UTErrorType _error_type = UTErrorType::ET_POSIX;
  uint32_t _error_code = 0;
};

}  // namespace admintool
