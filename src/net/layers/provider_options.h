#pragma once

#include <vector>

#include "config/options/option_list.h"
#include "crypto/qdci.h"

namespace admintool {

// An option list in a provider's form. Its texts are those of the list, which must outlive it.
class ProviderOptions {
 public:
  ProviderOptions() = default;
  ProviderOptions(const ProviderOptions&) = delete;
  ProviderOptions& operator=(const ProviderOptions&) = delete;

  // False, with no options, when there is no memory.
  bool QDCIConvertOptList(const OptionList& options);
  void QDCIFreeOptList() { entries_.clear(); }

  // Tells the list which options the provider has looked up.
  void QDCIMarkUsedOpts(OptionList& options) const;

  a_qdci_user_option* first() { return entries_.empty() ? nullptr : entries_.data(); }

 private:
  std::vector<a_qdci_user_option> entries_;
};

}  // namespace admintool
