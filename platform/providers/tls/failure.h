#pragma once

#include "crypto/provider/services.h"
#include "providers/flavor.h"

namespace providers {

// The nearest code whose number the stream layers have left free.
constexpr admintool::a_dbqdci_error StreamCode(admintool::a_dbqdci_error code) {
  using enum admintool::_a_dbqdci_error;
  switch (code) {
    case QdciErrNoMemory:
    case QdciErrInitError:
    case QdciErrBadOption:
      return QdciErrToolkitError;
    case QdciErrCantFindCertFile:
    case QdciErrMissingIdentityFile:
      return QdciErrMissingCertFile;
    case QdciErrBadCertFile:
    case QdciErrNoCertificates:
      return QdciErrBadCert;
    case QdciErrBadCertPassword:
      return QdciErrMissingCertPassword;
    case QdciErrCertExpired:
      return QdciErrSpecifiedCertExpired;
    case QdciErrIOError:
      return QdciErrConnectionClosed;
    case QdciErrHandshakeFailed:
      return QdciErrOpenSSLError;
    default:
      return code;
  }
}

// Records a TLS failure unless the record holds an earlier one. Always false.
inline bool RecordFailure(admintool::a_qdci_error& error, admintool::ProviderEnv& env,
                          admintool::a_dbqdci_error code, uint64_t system_code = 0,
                          const char* text = nullptr) {
  _QDCIError_SetErrorIfOK(error, env, kFlavor.stream_codes ? StreamCode(code) : code, system_code,
                          text);
  return false;
}

}  // namespace providers
