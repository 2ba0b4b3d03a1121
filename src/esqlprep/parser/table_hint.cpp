/*
 * Keeps the kinds of hint seen so far as bits of one byte. A word is looked up for its kind in any
 * case, then added like a kind given directly.
 */
#include "esqlprep/parser/table_hint.h"

#include <utility>

#include "base/text/ascii.h"

namespace admintool::esqlprep {
namespace {

constexpr std::pair<std::string_view, TableHint::Kind> kHintWords[] = {
    {"rowlock", TableHint::kLockGranularity},
    {"paglock", TableHint::kLockGranularity},
    {"tablock", TableHint::kLockGranularity},
    {"tablockx", TableHint::kLockGranularity},
    {"updlock", TableHint::kLockMode},
    {"xlock", TableHint::kLockMode},
    {"holdlock", TableHint::kIsolationLevel},
    {"noholdlock", TableHint::kIsolationLevel},
    {"nolock", TableHint::kIsolationLevel},
    {"readcommitted", TableHint::kIsolationLevel},
    {"readuncommitted", TableHint::kIsolationLevel},
    {"repeatableread", TableHint::kIsolationLevel},
    {"serializable", TableHint::kIsolationLevel},
    {"readpast", TableHint::kReadPast},
    {"fastfirstrow", TableHint::kFastFirstRow},
};

}  // namespace

bool TableHint::Add(Kind kind) {
  const uint8_t before = kinds_;
  // A second "updlock" or an "xlock" behind it sets bit 1 again, so the byte stays 2 and the
  // result is false. The eight kinds fill the byte; a ninth bit would be lost and look like a
  // duplicate.
  kinds_ |= 1U << kind;
  return kinds_ != before;
}

bool TableHint::Add(std::string_view word) {
  for (const auto& [hint, kind] : kHintWords) {
    if (EqualsIgnoreCase(hint, word)) return Add(kind);
  }
  return false;
}

}  // namespace admintool::esqlprep
