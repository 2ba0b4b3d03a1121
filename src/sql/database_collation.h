// The collation of a connected database, for tools that must compare text as its server does.
#pragma once

#include <sqlca.h>

#include <memory>
#include <optional>

#include "base/bytes.h"
#include "locale/charset/info/packed_order.h"
#include "locale/collation/collation.h"

namespace admintool {

// Null if it cannot be read; nothing is reported. `locale` must outlive the result.
std::unique_ptr<UTCollation> ut_load_collation(const UTLocale* locale, SQLCA& sqlca,
                                               bool* p_case_sensitive = nullptr,
                                               a_packed_collation_order* cpypacked = nullptr);

// A stored order, with the tables that older databases lack made up from ASCII. An empty one orders
// by byte value. Nothing for a length that no version has stored.
std::optional<a_packed_collation_order> CompleteStoredOrder(ByteView stored);

}  // namespace admintool
