/*
 * Reads certificates and their subject fields through OpenSSL and returns them in owners that free
 * them. Bytes go through OpenBytes to ReadFirstCertificate, and ReadNextCertificate then continues
 * from where the source stands.
 */
#include "providers/openssl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <utility>

namespace providers {

Bio OpenBytes(admintool::ByteView bytes) {
  // OpenSSL takes the length as an int and treats a negative one as a request to measure a string,
  // so larger sizes are refused.
  if (bytes.data() == nullptr || !std::in_range<int>(bytes.size())) return nullptr;
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

Certificate ReadFirstCertificate(BIO* source) {
  if (source == nullptr) return nullptr;
  Certificate certificate = ReadNextCertificate(source);
  // The PEM attempt has consumed input, so DER starts over. A successful reset returns 1 for
  // memory but 0 for a file.
  if (!certificate && BIO_reset(source) >= 0) certificate.reset(d2i_X509_bio(source, nullptr));
  return certificate;
}

Certificate ReadNextCertificate(BIO* source) {
  // With an empty password at hand, OpenSSL never asks the terminal for one.
  Certificate certificate(PEM_read_bio_X509(source, nullptr, nullptr, const_cast<char*>("")));
  // The normal end of a PEM source also leaves an error in the queue.
  ERR_clear_error();
  return certificate;
}

unsigned long TakeToolkitError() {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  return error;
}

Text SubjectField(const X509* certificate, int nid) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
  if (index < 0) return nullptr;
  unsigned char* utf8 = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  Text text(reinterpret_cast<char*>(utf8));
  // An embedded NUL would cut the name short for C callers: "a.example\0.b" has length 12 but
  // strlen sees 9, so the field counts as absent.
  return text && std::cmp_equal(std::strlen(text.get()), length) ? std::move(text) : nullptr;
}

}  // namespace providers
