// The name=value lists through which options reach a provider.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/text/key_value.h"
#include "crypto/qdci.h"

namespace admintool {

// The value of the first option of that name, in any case, which is marked as used; null if there
// is none. The second form tries a null-terminated list of names in turn.
const char* _QDCI_getOption(a_qdci_user_option* options, const char* name);
const char* _QDCI_getOption(a_qdci_user_option* options, const char* const* names);

// Whether the option is there with that value, in any case.
bool OptionEquals(a_qdci_user_option* options, const char* name, std::string_view value);

// Frees a list that ParseQDCIOptionString made, wiping the values. Ignores null.
void FreeQDCIOptions(a_qdci_user_option* options);

struct OptionListDeleter {
  void operator()(a_qdci_user_option* options) const { FreeQDCIOptions(options); }
};
using QdciOptions = std::unique_ptr<a_qdci_user_option, OptionListDeleter>;

// Makes a list of the pairs in "a=1;b=2", in their order. After a failure the list is empty and
// `failed_key`, if given, holds the last key that was read.
a_parse_ret ParseQDCIOptionString(std::string_view string, QdciOptions& options,
                                  std::string* failed_key = nullptr);

}  // namespace admintool
