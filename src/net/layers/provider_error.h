#pragma once

#include "crypto/qdci.h"
#include "net/error.h"

namespace admintool {

// Records a provider's error, whose codes are stream codes; `otherwise` if it has none. False.
inline bool setQdciError(CSSError& error, const a_qdci_error* provider, ss_error_code otherwise) {
  if (provider == nullptr || static_cast<ss_error_code>(provider->code) == 0) {
    error.Set(otherwise);
    return false;
  }
  const auto code = static_cast<ss_error_code>(provider->code);
  const auto system_code = static_cast<int32_t>(provider->system_code);
  if (provider->parm_list != nullptr && provider->parm_list[0] != nullptr) {
    error.Set(code, system_code, provider->parm_list[0]);
  } else {
    error.Set(code, system_code);
  }
  return false;
}

}  // namespace admintool
