#include "storage/temp/environment.h"

#include "locale/messages/lang_string.h"

namespace admintool {

const UTLangStringBase& VEnvironment::strings() const {
  return _ls != nullptr ? *_ls : OSLangString;
}

void VEnvironment::Fatal(StoreFailure failure) const {
  _fatal_rtn(static_cast<int>(failure));
  suicide(static_cast<int>(failure));
}

}  // namespace admintool
