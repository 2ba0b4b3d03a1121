/*
 * Translates error codes into five-character SQLSTATE texts by way of one constant table, searched
 * from its front at each call. The translation goes one way only: codes can share a state, as
 * kPrimaryKeyNotUnique and kIndexNotUnique share 23505, so a state does not tell which code it
 * came from.
 */
#include "dbwire/sql_code.h"

#include <array>
#include <utility>

namespace dbwire {
namespace {

// The classes and subclasses of the SQL standard. An error that it does not single out is a
// general one.
constexpr auto kStates = std::to_array<std::pair<Code, std::string_view>>({
    {Code::kOk, "00000"},
    {Code::kNotFound, "02000"},
    {Code::kTruncated, "01004"},
    {Code::kProcedureComplete, "02001"},
    {Code::kNotEnoughValues, "07001"},
    {Code::kInvalidColumnNumber, "07009"},
    {Code::kServerNotFound, "08001"},
    {Code::kNotConnected, "08003"},
    {Code::kConnectionLost, "08006"},
    {Code::kNotImplemented, "0A000"},
    {Code::kTooManyRows, "21000"},
    {Code::kSubqueryNotSingleRow, "21000"},
    {Code::kWrongValueCount, "21S01"},
    {Code::kViewColumnCount, "21S02"},
    {Code::kStringTruncation, "22001"},
    {Code::kNoIndicator, "22002"},
    {Code::kOutOfRange, "22003"},
    {Code::kDivisionByZero, "22012"},
    {Code::kConversion, "22018"},
    {Code::kPrimaryKeyReferenced, "23001"},
    {Code::kColumnCannotBeNull, "23502"},
    {Code::kNoPrimaryKeyValue, "23503"},
    {Code::kPrimaryKeyNotUnique, "23505"},
    {Code::kIndexNotUnique, "23505"},
    {Code::kCheckFailed, "23513"},
    {Code::kCursorNotOpen, "24501"},
    {Code::kCursorAlreadyOpen, "24502"},
    {Code::kNoCurrentRow, "24503"},
    {Code::kReadOnly, "25006"},
    {Code::kInvalidLogin, "28000"},
    {Code::kCommitInAtomicOperation, "2D000"},
    {Code::kSavepointNotFound, "3B001"},
    {Code::kDeadlock, "40001"},
    {Code::kRolledBack, "40000"},
    {Code::kBlockedOthers, "40000"},
    {Code::kSyntax, "42000"},
    {Code::kPermissionDenied, "42501"},
    {Code::kNotUnique, "42S01"},
    {Code::kTableNotFound, "42S02"},
    {Code::kIndexNotFound, "42S12"},
    {Code::kColumnNotFound, "42S22"},
    {Code::kUserException, "45000"},
    {Code::kTooComplex, "54001"},
    {Code::kOutOfMemory, "HY001"},
    {Code::kInterrupted, "HY008"},
});

}  // namespace

std::string_view SqlState(Code code) {
  // The first match wins, so the order of the rows is free while a code has one row; a second row
  // for the same code would never be reached.
  for (const auto& [listed, state] : kStates) {
    if (listed == code) return state;
  }
  // An unlisted code goes by its sign: above zero it is a warning, 01000, otherwise the general
  // error HY000. Listed codes have returned by now, so kNotFound gives 02000 whatever its sign.
  return static_cast<int32_t>(code) > 0 ? "01000" : "HY000";
}

}  // namespace dbwire
