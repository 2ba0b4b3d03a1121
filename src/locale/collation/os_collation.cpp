/*
 * Defines the global OSCollation, constructed before globals of default priority.
 */
#include "locale/collation/collation.h"

namespace admintool {

[[gnu::init_priority(200)]] UTCollation OSCollation;

}  // namespace admintool
