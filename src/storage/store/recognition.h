// Tells from its first bytes whether a file is a database or log file, and of which store.
#pragma once

#include <admintool/files.h>

#include <optional>

#include "storage/page/definition_page.h"

namespace admintool {

struct RecognizedFile {
  // Nothing for the layout that came before the stores, of which no more is known.
  std::optional<a_db_store_version> store_version;
  int page_bits = 0;   // as the file has it, and so possibly absurd
  bool is_vq = false;  // of the analytic store
  DBCapabilities capabilities;
};

// Nothing for any other file, and for too few bytes to hold a definition page.
std::optional<RecognizedFile> IsPellarDB50(ByteView first_bytes);

struct InternalStoreVersion {
  uint16_t version;
  uint16_t current;
  bool supported;
};

// The development version of the store that wrote the page, beside ours.
InternalStoreVersion GetInternalStoreVersion(const a_definition_page& page);

}  // namespace admintool
