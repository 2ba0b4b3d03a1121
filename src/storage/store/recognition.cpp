#include "storage/store/recognition.h"

namespace admintool {
namespace {

constexpr uint16_t kOldestSupportedDevVersion = 200;

struct StoreMark {
  unsigned capability;
  a_db_store_version version;
};

constexpr StoreMark kNewestFirst[] = {{capability::kStore12, STORE_VER_12},
                                      {capability::kStore11, STORE_VER_11},
                                      {capability::kStore10, STORE_VER_10},
                                      {capability::kStore9, STORE_VER_90},
                                      {capability::kStore8, STORE_VER_80}};

a_db_store_version StoreVersionOf(const DBCapabilities& capabilities) {
  for (const StoreMark mark : kNewestFirst) {
    if (capabilities.Has(mark.capability)) return mark.version;
  }
  return STORE_VER_PRE_80;
}

bool IsSignature(uint32_t value) { return value == kSignature || value == kNewDatabaseSignature; }

bool HasEarliestLayout(ByteView first_bytes) {
  constexpr size_t kSignatureOffset = 24, kVersionOffset = 28;
  constexpr unsigned kVersionMask = 0x7FFF, kFirstVersion = 1000, kFirstVersionAlias = 50;
  const unsigned version = LoadLittle<uint16_t>(&first_bytes[kVersionOffset]) & kVersionMask;
  return IsSignature(LoadLittle<uint32_t>(&first_bytes[kSignatureOffset])) &&
         (version >= kFirstVersion || version == kFirstVersionAlias);
}

}  // namespace

std::optional<RecognizedFile> IsPellarDB50(ByteView first_bytes) {
  if (first_bytes.size() < sizeof(a_definition_page)) return std::nullopt;
  const a_definition_page& page = DefinitionPage(first_bytes);
  if (IsSignature(page.signature) || page.head._page_no == kMapFilePageNo) {
    const DBCapabilities capabilities = page.GetCapabilities();
    return RecognizedFile{StoreVersionOf(capabilities), page.page_bits,
                          (page.options & file_option::kAnalyticStore) != 0, capabilities};
  }
  if (HasEarliestLayout(first_bytes)) return RecognizedFile{};
  return std::nullopt;
}

InternalStoreVersion GetInternalStoreVersion(const a_definition_page& page) {
  const uint16_t version = page.store_dev_version;
  return {version, kStoreDevVersion,
          version >= kOldestSupportedDevVersion && version <= kStoreDevVersion};
}

}  // namespace admintool
