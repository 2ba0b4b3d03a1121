/*
 * Parses the first certificate in a block of bytes and describes it as a linked list of typed
 * fields in the host's memory. Create keeps the parsed certificate in a handle, Describe collects
 * its fields through a FieldList, and the caller returns the list through the same table. An
 * attribute that the certificate lacks is left out, but a failed allocation in the host's memory
 * discards the whole list, so a caller never gets one cut short that way.
 */
#include "providers/certificate.h"

#include <charconv>
#include <ctime>
#include <utility>

#include "crypto/provider/services.h"
#include "providers/openssl.h"

namespace providers {

using namespace admintool;

namespace {

using enum CertificateField;

constexpr std::pair<CertificateField, int> kSubjectFields[] = {
    {kCountry, NID_countryName},         {kState, NID_stateOrProvinceName},
    {kLocality, NID_localityName},       {kOrganization, NID_organizationName},
    {kUnit, NID_organizationalUnitName}, {kCommonName, NID_commonName},
};

// Accepts a null list. The exchange reads the next pointer before its node is freed.
void FreeFields(ProviderEnv& env, a_qdci_certificate_field* field) {
  while (field != nullptr) {
    _QDCI_Free(env, field->value);
    _QDCI_Free(env, std::exchange(field, field->next));
  }
}

// Builds a list in the host's memory.
class FieldList {
 public:
  explicit FieldList(ProviderEnv& env) : env_(env) {}

  // Skips a null text.
  void AddText(CertificateField id, const char* text) {
    if (text != nullptr) Add(id, _QDCI_Strdup(env_, text));
  }

  void AddNumber(CertificateField id, long number) {
    // A 64-bit long takes at most 20 characters with its sign. to_chars writes no terminator, so
    // the zeroed last byte, which it may not touch, ends the text.
    char text[24] = {};
    std::to_chars(text, std::end(text) - 1, number);
    AddText(id, text);
  }

  void AddDate(CertificateField id, const ASN1_TIME* time) {
    std::tm date{};
    if (!ASN1_TIME_to_tm(time, &date)) return;
    void* block = _QDCI_Alloc(env_, sizeof(a_qdci_datetime_field));
    if (block != nullptr) {
      // std::tm counts months from 0 and years from 1900: for 1 March 2025 it holds 2 and 125,
      // which become 3 and 2025.
      new (block) a_qdci_datetime_field{uint32_t(date.tm_mon + 1),     uint32_t(date.tm_mday),
                                        uint32_t(date.tm_year + 1900), uint32_t(date.tm_hour),
                                        uint32_t(date.tm_min),         uint32_t(date.tm_sec)};
    }
    // A null block is passed on deliberately, as Add then marks the list incomplete.
    Add(id, block);
  }

  // The list, or null if memory ran out on the way.
  a_qdci_certificate_field* Release() {
    if (!complete_) FreeFields(env_, std::exchange(first_, nullptr));
    return first_;
  }

 private:
  // Takes ownership of `value`: it ends up in the list or is freed here. A null value means that
  // the caller's allocation failed.
  void Add(CertificateField id, void* value) {
    void* block = value != nullptr ? _QDCI_Alloc(env_, sizeof(a_qdci_certificate_field)) : nullptr;
    if (block == nullptr) {
      complete_ = false;
      return _QDCI_Free(env_, value);
    }
    *end_ = new (block) a_qdci_certificate_field{id, value, nullptr};
    // `end_` points at the null pointer to fill next, first `first_` and then the last node's
    // `next`, so fields keep their order without a walk. It can point into this object, so a
    // copied FieldList would append to the original.
    end_ = &(*end_)->next;
  }

  ProviderEnv& env_;
  a_qdci_certificate_field* first_ = nullptr;
  a_qdci_certificate_field** end_ = &first_;
  bool complete_ = true;
};

// Upper-case hexadecimal without a prefix, so the serial number 255 reads "FF".
Text SerialNumber(const X509* certificate) {
  const Owned<BIGNUM, BN_free> number(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  return Text(number ? BN_bn2hex(number.get()) : nullptr);
}

void AddIssuer(const X509* certificate, FieldList& fields) {
  // Without this flag's removal, bytes above 127 would be escaped, and "é" would come out as
  // \C3\A9 instead of UTF-8.
  constexpr unsigned long kOneLineOfUtf8 = XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB;
  const Bio line(BIO_new(BIO_s_mem()));
  char* text = nullptr;
  // A memory BIO does not terminate its contents, hence the extra zero byte. `text` points into
  // the BIO's buffer and is valid only while `line` lives, so AddText has to copy it.
  if (line &&
      X509_NAME_print_ex(line.get(), X509_get_issuer_name(certificate), 0, kOneLineOfUtf8) >= 0 &&
      BIO_write(line.get(), "", 1) == 1) {
    BIO_get_mem_data(line.get(), &text);
  }
  fields.AddText(kIssuer, text);
}

void AddExtensions(X509* certificate, FieldList& fields) {
  const Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> constraints(
      static_cast<BASIC_CONSTRAINTS*>(
          X509_get_ext_d2i(certificate, NID_basic_constraints, nullptr, nullptr)));
  if (constraints) {
    fields.AddNumber(kAuthority, constraints->ca != 0);
    // With no limit in the certificate the field is absent, which differs from a limit of 0.
    if (constraints->pathlen) fields.AddNumber(kPathLength, ASN1_INTEGER_get(constraints->pathlen));
  }

  const Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usages(static_cast<ASN1_BIT_STRING*>(
      X509_get_ext_d2i(certificate, NID_key_usage, nullptr, nullptr)));
  if (usages) {
    constexpr int kUsageCount = 9;
    long bits = 0;
    for (int bit = 0; bit < kUsageCount; ++bit) {
      // Bit n of the extension becomes bit n of the number: digital signature (0) with certificate
      // signing (5) gives 1 + 32 = 33.
      bits |= long{ASN1_BIT_STRING_get_bit(usages.get(), bit)} << bit;
    }
    fields.AddNumber(kKeyUsage, bits);
  }
}

struct Handler : HandleObject<Handler> {
  Handler(ProviderEnv& env, Certificate parsed)
      : HandleObject(env), certificate(std::move(parsed)) {}

  Certificate certificate;
};

void* Create(void* environment, const a_qdci_byte* bytes, size_t length, a_qdci_error* error) {
  ProviderEnv& env = AsEnvironment(environment);
  _QDCIError_Clear(*error);
  // The BIO reads the caller's bytes in place and lives until the end of this statement, so they
  // need not outlast the call. Null or oversized input yields a null BIO and ends in the error
  // below.
  Certificate certificate = ReadFirstCertificate(OpenBytes({bytes, length}).get());
  if (certificate) return Handler::New(env, *error, std::move(certificate));
  _QDCIError_SetError(*error, env, QdciErrBadCertFile, TakeToolkitError());
  return nullptr;
}

a_qdci_certificate_field* Describe(void* handle) {
  Handler& handler = Handler::From(handle);
  X509* const certificate = handler.certificate.get();
  FieldList fields(handler._env);
  for (const auto& [id, nid] : kSubjectFields) {
    fields.AddText(id, SubjectField(certificate, nid).get());
  }
  fields.AddText(kSerialNumber, SerialNumber(certificate).get());
  fields.AddDate(kValidFrom, X509_get0_notBefore(certificate));
  fields.AddDate(kValidUntil, X509_get0_notAfter(certificate));
  AddIssuer(certificate, fields);
  fields.AddText(kSignatureAlgorithm, OBJ_nid2ln(X509_get_signature_nid(certificate)));
  if (const EVP_PKEY* key = X509_get0_pubkey(certificate)) {
    fields.AddText(kKeyType, EVP_PKEY_get0_type_name(key));
    fields.AddNumber(kKeySize, EVP_PKEY_get_bits(key));
  }
  AddExtensions(certificate, fields);
  // Lookups that found nothing may leave errors in the thread's queue, where a later call could
  // take them for its own.
  TakeToolkitError();

  a_qdci_certificate_field* list = fields.Release();
  handler.Check(list != nullptr, QdciErrNoMemory);
  return list;
}

}  // namespace

qdci_certificate_handler_iface CertificateTable() {
  // The fields are freed through the handle's environment, so a list has to be returned before its
  // handle is destroyed.
  const auto free_fields = [](void* handle, a_qdci_certificate_field* fields) {
    FreeFields(Handler::From(handle)._env, fields);
  };
  return {Create, Describe, free_fields, Handler::GetLastError, Handler::Destroy};
}

}  // namespace providers
