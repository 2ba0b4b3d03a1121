/*
 * Judges a peer's certificate against what the stream demands and gives the first objection, or
 * nothing if there is none. CheckPeer starts with the kind of key, which just a client checks,
 * then goes through company, unit and name. It doesn't verify the chain, so its answer means
 * something only once the chain has been accepted. The `wanted` text of an objection points into
 * the stream's demands and goes stale when Stream::Fini frees them.
 */
#include "providers/tls/peer_check.h"

#include <arpa/inet.h>

#include <cstring>

#include "providers/flavor.h"

namespace providers {

using namespace admintool;

namespace {

bool HasField(const X509* certificate, int nid, const char* wanted) {
  const Text field = SubjectField(certificate, nid);
  return field && std::strcmp(field.get(), wanted) == 0;
}

bool IsValidFor(X509* certificate, const char* host) {
  if (IsIpAddress(host)) return X509_check_ip_asc(certificate, host, 0) == 1;
  return X509_check_host(certificate, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::optional<Objection> CheckServerKey(const X509* certificate) {
  const EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) return Objection{QdciErrBadCert};
  if (kFlavor.server_key == KeyType::kRsa && !EVP_PKEY_is_a(key, "RSA")) {
    return Objection{QdciErrBadRSACert};
  }
  if (kFlavor.server_key == KeyType::kEcc && !EVP_PKEY_is_a(key, "EC")) {
    return Objection{QdciErrBadECCCert};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Objection> CheckPeer(const Stream& stream, X509* certificate) {
  if (!stream.is_server()) {
    if (const auto objection = CheckServerKey(certificate)) return objection;
  }
  // The names bind by position, so they must keep the order of the fields in PeerDemands.
  const auto [host, name, company, unit] = stream.demands();
  if (company != nullptr && !HasField(certificate, NID_organizationName, company)) {
    return Objection{QdciErrBadCompany, company};
  }
  if (unit != nullptr && !HasField(certificate, NID_organizationalUnitName, unit)) {
    return Objection{QdciErrBadUnit, unit};
  }
  // A demanded name replaces the host: with name "a" and host "b", a certificate for just "b" is
  // refused.
  if (name != nullptr) {
    if (HasField(certificate, NID_commonName, name) || IsValidFor(certificate, name)) return {};
    return Objection{QdciErrBadCommonName, name};
  }
  if (host != nullptr && !IsValidFor(certificate, host))
    return Objection{QdciErrBadCommonName, host};
  return std::nullopt;
}

bool IsIpAddress(const char* host) {
  in6_addr address;
  return inet_pton(AF_INET, host, &address) == 1 || inet_pton(AF_INET6, host, &address) == 1;
}

}  // namespace providers
