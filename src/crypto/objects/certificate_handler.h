#pragma once

#include <string>
#include <vector>

#include "crypto/objects/provider_object.h"

namespace admintool {

struct a_qdci_certificate_field_desc {
  std::string name;
  std::string value;
};

class DBQDCICertificateHandler
    : public ProviderObject<qdci_certificate_handler_iface, &ProviderTables::_cert_iface> {
 public:
  using ProviderObject::ProviderObject;

  // The certificate's fields in words for a person; empty when the provider gives none.
  std::vector<a_qdci_certificate_field_desc> Describe();

 private:
  friend class DBQDCIEnvironment;

  const UTLangStringBase* _langstr = nullptr;
};

}  // namespace admintool
