// The source's character set and collation.
#pragma once

#include <optional>
#include <string>

#include "locale/collation/custom_collation.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

struct UnloadCharset {
  std::string label;  // empty if none can be found
  bool fake = false;  // the library does not know the database's own, and has derived this one
};

// Without a `collation_label`, the database's is used if need be.
UnloadCharset ExtractUnloadCharset(an_unload_info& ui,
                                   const std::optional<std::string>& collation_label);

// Records that character set as the source connection's, and tells whether it is derived.
bool SafeGetUnloadCharset(an_unload_info& ui);

struct UnloadCollation {
  std::string name;  // its label
  std::string defn;  // as get_custom_collation_defn_hex writes it
};

// Nothing if the catalog holds no sort order. A derived character set is kept in `ui`.
std::optional<UnloadCollation> ExtractUnloadCollation(an_unload_info& ui);

// Whether the library has this very collation, so that its label says everything.
bool IsBuiltIn(const UnloadCollation& collation);

// The record as a binary literal, which a server takes as the definition of a collation.
std::string get_custom_collation_defn_hex(const a_custom_collation_info& collation);

}  // namespace admintool::unload
