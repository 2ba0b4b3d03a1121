// Owners for OpenSSL's objects, and the reading of certificates.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/bytes.h"

namespace providers {

template <auto kFree>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    kFree(object);
  }
};

template <typename T, auto kFree>
using Owned = std::unique_ptr<T, FreeWith<kFree>>;

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// Reads from `bytes` without copying them.
Bio OpenBytes(admintool::ByteView bytes);

// The first certificate of a source in PEM or DER, and those that follow it in PEM; null if none.
Certificate ReadFirstCertificate(BIO* source);
Certificate ReadNextCertificate(BIO* source);

// The calling thread's earliest pending OpenSSL error. All are cleared.
unsigned long TakeToolkitError();

struct FreeText {
  void operator()(char* text) const { OPENSSL_free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

// A field of the subject in UTF-8; null when it is absent or holds a NUL.
Text SubjectField(const X509* certificate, int nid);

}  // namespace providers
