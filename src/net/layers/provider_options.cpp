#include "net/layers/provider_options.h"

#include <new>

namespace admintool {

bool ProviderOptions::QDCIConvertOptList(const OptionList& options) {
  entries_.clear();
  try {
    entries_.reserve(options.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const OptionListNode& node : options) {
    entries_.push_back({node.name().c_str(), node.value().c_str(), /*used=*/false, nullptr});
  }
  for (size_t i = 1; i < entries_.size(); ++i) entries_[i - 1].next = &entries_[i];
  return true;
}

void ProviderOptions::QDCIMarkUsedOpts(OptionList& options) const {
  for (const a_qdci_user_option& entry : entries_) {
    if (entry.used) options.UnsetFlags(entry.opt_name, OptionListNode::kUnused);
  }
}

}  // namespace admintool
