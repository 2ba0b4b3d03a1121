// The list of upload definitions that `-n` and `-s` build on the parameter record. Its nodes and
// the names in them are allocated with malloc, since hosts free them through the exported calls.
#pragma once

#include <admintool/sync.h>

#include <string_view>

namespace admintool::sync {

enum class UploadName { kPublication, kSubscription };

// Appends a definition holding a copy of `name`. False without memory.
bool AppendUploadDef(a_sync_db& record, UploadName kind, std::string_view name);

// Frees every definition and clears the list.
void FreeUploadDefs(a_sync_db& record);

size_t CountUploadDefs(const a_sync_db& record);

}  // namespace admintool::sync
