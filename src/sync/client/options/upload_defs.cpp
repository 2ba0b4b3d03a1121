#include "sync/client/options/upload_defs.h"

#include <cstdlib>
#include <cstring>

namespace admintool::sync {

bool AppendUploadDef(a_sync_db& record, UploadName kind, std::string_view name) {
  auto* def = static_cast<a_syncpub*>(std::calloc(1, sizeof(a_syncpub)));
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (!def || !copy) {
    std::free(def);
    std::free(copy);
    return false;
  }
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  (kind == UploadName::kPublication ? def->pub_name : def->subscription) = copy;

  if (record.last_upload_def) {
    record.last_upload_def->next = def;
  } else {
    record.upload_defs = def;
  }
  record.last_upload_def = def;
  return true;
}

void FreeUploadDefs(a_sync_db& record) {
  for (a_syncpub* def = record.upload_defs; def;) {
    a_syncpub* next = def->next;
    std::free(def->pub_name);
    std::free(def->subscription);
    std::free(def);
    def = next;
  }
  record.upload_defs = nullptr;
  record.last_upload_def = nullptr;
}

size_t CountUploadDefs(const a_sync_db& record) {
  size_t count = 0;
  for (const a_syncpub* def = record.upload_defs; def; def = def->next) ++count;
  return count;
}

}  // namespace admintool::sync
