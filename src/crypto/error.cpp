/*
 * Holds the error state of a crypto object and turns it into a localized message. The public
 * readers and writers take the lock just long enough to touch the contents, either directly or
 * through Snapshot and Assign. GetString works on a private copy, finds the row for the code in a
 * table, and passes the message the one argument that the row names. A provider's C error comes in
 * through _CloneFrom, which copies its texts one by one.
 */
#include "crypto/error.h"

#include <algorithm>
#include <new>

#include "crypto/environment.h"
#include "locale/messages/lang_string.h"
#include "messages/crypto.h"
#include "messages/errors.h"

namespace admintool {
namespace {

// Which value GetString hands to Format along with the message. It has to agree with the
// placeholder in the message text: none, a string or the 64-bit system code.
enum class Argument { kNone, kText, kSystemCode };

struct ErrorMessage {
  a_dbqdci_error code;
  uint32_t message;
  Argument argument;
};

using enum Argument;

// Stands in for codes without a row, such as QdciErrUnknown, so that at least the system code is
// shown.
constexpr ErrorMessage kOtherError = {QdciErrUnknown, msg::kCryptoFailed, kSystemCode};
constexpr ErrorMessage kMessages[] = {
    {QdciErrNoMemory, msg::kCryptoNoMemory, kNone},
    {QdciErrCantFindCertFile, msg::kCryptoCannotOpenCertificate, kText},
    {QdciErrBadCertFile, msg::kCryptoBadCertificateFile, kSystemCode},
    {QdciErrBadCertPassword, msg::kCryptoWrongIdentityPassword, kNone},
    {QdciErrNoCertificates, msg::kCryptoNoCertificates, kText},
    {QdciErrCertExpired, msg::kCryptoPeerCertificateExpired, kText},
    {QdciErrInitError, msg::kCryptoInitFailed, kSystemCode},
    {QdciErrIOError, msg::kCryptoTransferFailed, kSystemCode},
    {QdciErrHandshakeFailed, msg::kCryptoHandshakeFailed, kSystemCode},
    {QdciErrWouldBlock, msg::kCryptoTransferFailed, kSystemCode},
    {QdciErrConnectionClosed, msg::kCryptoConnectionClosed, kNone},
    {QdciErrBadCompany, msg::kCryptoWrongCompany, kText},
    {QdciErrBadUnit, msg::kCryptoWrongUnit, kText},
    {QdciErrBadCommonName, msg::kCryptoWrongName, kText},
    {QdciErrHandshakeTimedOut, msg::kCryptoHandshakeTimedOut, kNone},
    {QdciErrMissingCertFile, msg::kCryptoMissingCertificateFile, kNone},
    {QdciErrMissingCertPassword, msg::kCryptoMissingIdentityPassword, kNone},
    {QdciErrSpecifiedCertExpired, msg::kCryptoCertificateExpired, kNone},
    {QdciErrBadEncryptionAlgorithm, msg::kCryptoUnknownCipher, kNone},
    {QdciErrBadHashAlgorithm, msg::kCryptoUnknownHash, kNone},
    {QdciErrBadOption, msg::kCryptoBadOption, kText},
    {QdciErrToolkitError, msg::kCryptoToolkitFailed, kSystemCode},
    {QdciErrFipsNotAvailable, msg::kCryptoFipsNotAvailable, kText},
    {QdciErrMissingDll, msg::kDbInitMissingEncryptionLibrary, kText},
    {QdciErrDllMismatch, msg::kCryptoLibraryMismatch, kText},
    {QdciErrOptionError, msg::kCryptoOptionSyntax, kText},
    {QdciErrKeyMissing, msg::kCryptoKeyMissing, kNone},
    {QdciErrMissingIdentityFile, msg::kCryptoMissingIdentity, kNone},
    {QdciErrFipsDisabled, msg::kCryptoFipsDisabled, kNone},
    {QdciErrFipsNotAvailableOnPlatform, msg::kDbInitFipsNotSupported, kNone},
    {QdciErrFipsNotSupportedByAlgorithm, msg::kCryptoAlgorithmNotFips, kNone},
    {QdciErrBadCert, msg::kCryptoCertificateNotTrusted, kNone},
    {QdciErrBadECCCert, msg::kCryptoNotEccCertificate, kNone},
    {QdciErrBadRSACert, msg::kCryptoNotRsaCertificate, kNone},
    {QdciErrKeyTooLong, msg::kCryptoKeyTooLong, kText},
};

// Takes the plain 64-bit number, since a provider may report a value that no enumerator has. The
// search is linear and the first matching row wins. The reference stays valid because both
// possible results are constants.
const ErrorMessage& MessageFor(uint64_t code) {
  const auto* row = std::ranges::find(kMessages, code, &ErrorMessage::code);
  return row != std::end(kMessages) ? *row : kOtherError;
}

}  // namespace

// Scoped hold on the error's mutex, given back on every way out, including an exception while
// texts are copied. Without a prior createMutex the pointer is null and nothing is locked.
class DBQDCIError::Lock {
 public:
  // The pointer itself is read before anything is locked, so createMutex has to run before other
  // threads use the error.
  explicit Lock(const DBQDCIError& error) : mutex_(error._mutex.get()) {
    if (mutex_ != nullptr) mutex_->get();
  }
  ~Lock() {
    if (mutex_ != nullptr) mutex_->give();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  DBQDCIBaseMutex* mutex_;
};

void DBQDCIError::createMutex(const DBQDCIEnvironment& env) { _mutex = env.createMutex(); }

uint64_t DBQDCIError::GetCode() const {
  const Lock lock(*this);
  return _err.code;
}

uint64_t DBQDCIError::GetSystemCode() const {
  const Lock lock(*this);
  return _err.system_code;
}

std::optional<std::string> DBQDCIError::GetParm(size_t index) const {
  const Lock lock(*this);
  // The text is copied while the lock is held, so the result outlives later changes to the list.
  return index < _err.parms.size() ? std::optional(_err.parms[index]) : std::nullopt;
}

// Keeps the system code and the texts, whereas Set drops both.
void DBQDCIError::SetCode(uint64_t code) {
  const Lock lock(*this);
  _err.code = code;
}

void DBQDCIError::AddParm(const char* parm) {
  const Lock lock(*this);
  try {
    if (parm != nullptr) _err.parms.emplace_back(parm);
  } catch (const std::bad_alloc&) {
    // The code alone still says what went wrong.
  }
}

void DBQDCIError::Set(uint64_t code, const char* parm) {
  // Both steps lock for themselves, so no lock may be held here unless the host's mutex can be
  // taken twice. Assign also discards the old texts, so `parm` must not point into them.
  Assign({code});
  AddParm(parm);
}

void DBQDCIError::_CloneFrom(const a_qdci_error* other) {
  if (other == nullptr) return Set(QdciErrUnknown);
  Assign({other->code, other->system_code});
  // The list ends with a null pointer: {"a", "b", null} adds two texts. A null list adds none.
  for (char** parm = other->parm_list; parm != nullptr && *parm != nullptr; ++parm) AddParm(*parm);
}

// Through a copy, so that only one mutex is held at a time.
void DBQDCIError::CloneFrom(const DBQDCIError* other) {
  Assign(other != nullptr ? other->Snapshot() : Contents{QdciErrUnknown});
}

std::string DBQDCIError::GetString(const UTLangStringBase& langstr, const char* arg) const {
  // Formatting then runs without the lock, and `arg` may point into this copy, which lives until
  // the return.
  const Contents error = Snapshot();
  if (error.code == QdciErrOK) return {};
  if (arg == nullptr && !error.parms.empty()) arg = error.parms.front().c_str();

  const ErrorMessage& row = MessageFor(error.code);
  if (row.argument == kText) return langstr.Format(row.message, arg);
  if (row.argument == kSystemCode) return langstr.Format(row.message, error.system_code);
  return langstr.Format(row.message);
}

DBQDCIError::Contents DBQDCIError::Snapshot() const {
  const Lock lock(*this);
  return _err;
}

void DBQDCIError::Assign(Contents contents) {
  const Lock lock(*this);
  // The new contents were built before the lock was taken, so only a move happens under it.
  _err = std::move(contents);
}

}  // namespace admintool
