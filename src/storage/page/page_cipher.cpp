#include "storage/page/page_cipher.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "crypto/environment.h"
#include "storage/page/header_fields.h"
#include "storage/page/legacy_cipher.h"

namespace admintool {
namespace {

constexpr size_t kSectorSize = 512;
constexpr uint32_t kSectorModeSuffix = 16;  // the moved header bytes and the footer
constexpr uint32_t kRegionModePrefix = 8;   // the page's id and bits

constexpr std::string_view kKeyCheckText = "Quendra page key";
static_assert(kKeyCheckText.size() == kKeyCheckSize);

a_db_file_result FileResultOf(const DBQDCIError& error) {
  switch (error.GetCode()) {
    case QdciErrBadEncryptionAlgorithm:
      return FILE_UNKNOWN_ENCRYPTION_ALGORITHM;
    case QdciErrMissingDll:
      return FILE_MISSING_ENCRYPTION_DLL;
    case QdciErrKeyMissing:
      return FILE_MISSING_ENCRYPTION_KEY;
    case QdciErrFipsNotAvailableOnPlatform:
      return FILE_FIPS_NOT_SUPPORTED;
    default:
      return FILE_UNKNOWN_ENCRYPTION_ERROR;
  }
}

a_db_file_result OpenCipher(a_dezudid_vars& vars, const a_definition_page& page, const char* key,
                            DBQDCIError& error) {
  const an_encryption_info& info = page.encryption_info;
  vars.encryption_info = info.encryption_algorithm;
  vars.encryption_scope = info.encryption_scope;
  if (info.qdci_impl_id != QDCIEnv.GetQDCIVersion().impl_id) {
    return FILE_UNKNOWN_ENCRYPTION_ALGORITHM;
  }
  if (vars.encrypt) return FILE_OKAY;

  const bool by_sectors = vars.capabilities.Has(capability::kStore11);
  const bool encrypted = info.encryption_scope != cipher_scope::kNone;
  if (!encrypted && !by_sectors) return FILE_OKAY;

  // Even a file that is not encrypted may have marked pages, which the older cipher serves.
  const uint8_t algorithm = encrypted ? info.encryption_algorithm : kOlderCipher;
  vars.encrypt = CreateBlockCypher(algorithm, key, by_sectors, error, page.creation_date);
  return vars.encrypt ? FILE_OKAY : FileResultOf(error);
}

bool HasKeyCheck(const a_dezudid_vars& vars) {
  return vars.encrypt && vars.encryption_info > kOlderCipher;
}

}  // namespace

DBEngBlockEncrypter::DBEngBlockEncrypter(std::unique_ptr<DBQDCIBlockEncrypter> encrypter,
                                         bool v11_or_later, uint32_t dbcrypt_key)
    : _hard_prefix(v11_or_later ? 0 : kRegionModePrefix),
      _soft_prefix(v11_or_later ? 0 : kPageHeadSize - kRegionModePrefix),
      _hard_suffix(v11_or_later ? kSectorModeSuffix : kPageFootSize),
      _dbcrypt_key(dbcrypt_key),
      _encrypter(std::move(encrypter)),
      _v11_or_later(v11_or_later) {}

DBEngBlockEncrypter::~DBEngBlockEncrypter() = default;

a_qdci_result DBEngBlockEncrypter::EncryptPage(MutableByteView page, uint32_t salt) {
  return TransformPage(&DBEngBlockEncrypter::Encrypt, page, salt);
}

a_qdci_result DBEngBlockEncrypter::DecryptPage(MutableByteView page, uint32_t salt) {
  return TransformPage(&DBEngBlockEncrypter::Decrypt, page, salt);
}

a_qdci_result DBEngBlockEncrypter::Encrypt(MutableByteView data, uint32_t salt) {
  if (_encrypter) return _encrypter->Encrypt(data, salt);
  do_legacy_encrypt(data, 0, 0, static_cast<int32_t>(salt + _dbcrypt_key));
  return QDCI_OK;
}

a_qdci_result DBEngBlockEncrypter::Decrypt(MutableByteView data, uint32_t salt) {
  if (_encrypter) return _encrypter->Decrypt(data, salt);
  do_legacy_encrypt(data, 0, 0, static_cast<int32_t>(0 - (salt + _dbcrypt_key)));
  return QDCI_OK;
}

uint8_t DBEngBlockEncrypter::GetAlgorithmID() const {
  return _encrypter ? _encrypter->GetAlgorithmID() : kOlderCipher;
}

a_db_file_result DBEngBlockEncrypter::MakeKeyCheck(std::span<uint8_t, kKeyCheckSize> key_check,
                                                   uint32_t creation_date) {
  std::ranges::copy(kKeyCheckText, key_check.begin());
  return Encrypt(key_check, creation_date) == QDCI_OK ? FILE_OKAY : FILE_UNKNOWN_ENCRYPTION_ERROR;
}

a_db_file_result DBEngBlockEncrypter::VerifyKey(std::span<const uint8_t, kKeyCheckSize> key_check,
                                                uint32_t creation_date) {
  std::array<uint8_t, kKeyCheckSize> expected;
  if (const auto result = MakeKeyCheck(expected, creation_date); result != FILE_OKAY) return result;
  return std::ranges::equal(expected, key_check) ? FILE_OKAY : FILE_WRONG_ENCRYPTION_KEY;
}

a_qdci_result DBEngBlockEncrypter::TransformPage(Transform transform, MutableByteView page,
                                                 uint32_t salt) {
  if (page.empty() || page.size() % kSectorSize != 0) return QDCI_ERROR;
  const MutableByteView bytes =
      page.subspan(_hard_prefix, page.size() - _hard_prefix - _hard_suffix);
  return _v11_or_later ? TransformSectors(transform, bytes, salt)
                       : TransformRegion(transform, bytes, salt);
}

a_qdci_result DBEngBlockEncrypter::TransformSectors(Transform transform, MutableByteView bytes,
                                                    uint32_t salt) {
  for (size_t start = 0; start < bytes.size(); start += kSectorSize) {
    const size_t length = std::min(kSectorSize, bytes.size() - start);
    const a_qdci_result result = (this->*transform)(bytes.subspan(start, length), salt++);
    if (result != QDCI_OK) return result;
  }
  return QDCI_OK;
}

a_qdci_result DBEngBlockEncrypter::TransformRegion(Transform transform, MutableByteView bytes,
                                                   uint32_t salt) {
  if (!_encrypter) return (this->*transform)(bytes, salt);

  const size_t block = _encrypter->GetBlockSize();
  if (block == 0) return QDCI_ERROR;
  const size_t whole_blocks = (bytes.size() - _soft_prefix + block - 1) / block * block;
  if (whole_blocks > bytes.size()) return QDCI_ERROR;
  return (this->*transform)(bytes.last(whole_blocks), salt);
}

std::unique_ptr<DBEngBlockEncrypter> CreateBlockCypher(uint8_t alg_id, const char* key,
                                                       bool v11_or_later, DBQDCIError& error,
                                                       uint32_t dbcrypt_key) {
  std::unique_ptr<DBQDCIBlockEncrypter> encrypter;
  if (alg_id != kOlderCipher) {
    const ByteView key_bytes = key != nullptr ? AsBytes(key) : ByteView();
    encrypter = QDCIEnv.CreateBlockEncrypterWithID(alg_id, key_bytes, nullptr, error);
    if (!encrypter || error.isError()) return nullptr;
  }
  return std::make_unique<DBEngBlockEncrypter>(std::move(encrypter), v11_or_later, dbcrypt_key);
}

a_db_file_result InitEncryption(a_dezudid_vars& vars, const a_definition_page& page,
                                const char* key, DBQDCIError& error) {
  const a_db_file_result result = OpenCipher(vars, page, key, error);
  if (result != FILE_OKAY || !HasKeyCheck(vars)) return result;
  return vars.encrypt->VerifyKey(page.encryption_key_check, page.creation_date);
}

a_db_file_result InitNewEncryption(a_dezudid_vars& vars, a_definition_page& page, const char* key,
                                   DBQDCIError& error) {
  const a_qdci_version version = QDCIEnv.GetQDCIVersion();
  page.encryption_info.qdci_impl_id = version.impl_id;
  page.encryption_info.qdci_impl_ver = version.impl_ver;
  const a_db_file_result result = OpenCipher(vars, page, key, error);
  if (result != FILE_OKAY || !HasKeyCheck(vars)) return result;
  return vars.encrypt->MakeKeyCheck(page.encryption_key_check, page.creation_date);
}

}  // namespace admintool
