#include "storage/data_file/extended_header.h"

#include <algorithm>

#include "base/streams/output_stream.h"
#include "crypto/environment.h"

namespace admintool {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x07, 0x30, 0x04, 0x28, 0x09, 0x06, 0x05, 0x31};

// Part of the format: no file could be opened again if this changed.
constexpr std::string_view kKeyCheckText = "unloaded rows v1";

}  // namespace

ExtUnloadHdr::ExtUnloadHdr() : owned_(std::make_unique<an_ext_unload_hdr>()), _hdr(owned_.get()) {
  _hdr->size = sizeof *_hdr;
  std::ranges::copy(kSignature, _hdr->signature);
}

bool ExtUnloadHdr::isValid() const { return std::ranges::equal(_hdr->signature, kSignature); }

bool ExtUnloadHdr::MakeKeyCheck(KeyCheck& check, std::string_view key, DBQDCIEnvironment& env,
                                DBQDCIError& err) const {
  const auto cipher =
      env.CreateBlockEncrypterWithID(getEncryptionAlgorithm(), AsBytes(key), nullptr, err);
  if (!cipher) return false;
  static_assert(kKeyCheckText.size() == std::tuple_size_v<KeyCheck>);
  std::ranges::copy(kKeyCheckText, check.begin());
  if (cipher->Encrypt(check, getEncryptionSalt()) == QDCI_OK) return true;
  err.CloneFrom(&cipher->GetLastError());
  return false;
}

bool ExtUnloadHdr::setEncryptionKey(std::string_view key, DBQDCIEnvironment& env,
                                    DBQDCIError& err) {
  KeyCheck check;
  _key_valid = MakeKeyCheck(check, key, env, err);
  if (_key_valid) std::ranges::copy(check, _hdr->encryption_key_validation_str);
  return _key_valid;
}

bool ExtUnloadHdr::verifyEncryptionKey(std::string_view key, DBQDCIEnvironment& env,
                                       DBQDCIError& err) const {
  KeyCheck check;
  return MakeKeyCheck(check, key, env, err) &&
         std::ranges::equal(check, _hdr->encryption_key_validation_str);
}

an_ext_unload_hdr* ExtUnloadHdr::clone() {
  owned_ = std::make_unique<an_ext_unload_hdr>(*_hdr);
  _hdr = owned_.get();
  return _hdr;
}

bool ExtUnloadHdr::writeToStream(UTOStream& stream) const {
  return getSize() <= sizeof *_hdr && stream.put(_hdr, getSize()) == getSize();
}

}  // namespace admintool
