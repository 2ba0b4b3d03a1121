// Prepared statements: PREPARE, EXECUTE, DESCRIBE and DROP STATEMENT.
#pragma once

#include <cstdint>
#include <string_view>

#include "esqlprep/codegen/generator.h"

namespace admintool::esqlprep {

// The flag word that PREPARE, DECLARE, OPEN and FETCH pass.
namespace cursor_flag {
inline constexpr uint32_t kNoHold = 0x1;
inline constexpr uint32_t kReadOnly = 0x2;
inline constexpr uint32_t kFetchForUpdate = 0x8;
inline constexpr uint32_t kPurge = 0x10;
inline constexpr uint32_t kBlockGiven = 0x20;
inline constexpr uint32_t kIsolationGiven = 0x40;
inline constexpr uint32_t kScroll = 0x80;
inline constexpr uint32_t kSensitive = 0x100;
inline constexpr uint32_t kByLock = 0x200;
inline constexpr uint32_t kInsensitive = 0x400;
inline constexpr uint32_t kUnique = 0x800;
inline constexpr uint32_t kForUpdate = 0x1000;
inline constexpr uint32_t kByTimestamp = 0x2000;
inline constexpr uint32_t kNoScroll = 0x4000;
inline constexpr uint32_t kByValues = kByLock | kByTimestamp;
inline constexpr uint32_t kUpdatability = kReadOnly | kForUpdate | kByValues;
}  // namespace cursor_flag

// What is to be described, and where to.
struct DescribeRequest {
  static constexpr uint32_t kOutput = 1;
  static constexpr uint32_t kInput = 2;
  static constexpr uint32_t kAll = kOutput | kInput;
  static constexpr uint32_t kLongNames = 4;
  static constexpr uint32_t kVariableResult = 8;
  // How much of a long name is wanted.
  static constexpr uint32_t kColumnName = 1;
  static constexpr uint32_t kTableName = 3;
  static constexpr uint32_t kOwnerName = 7;

  uint32_t type = 0;
  uint32_t names = 0;
  bool user_types = false;
  a_using_info target;
};

// A statement as another one names it: by a name, or by a variable that holds its number.
struct a_statement_spec {
  a_ppprogram program;
  std::string_view statname;
  const a_hostvar_symbol* statvar = nullptr;  // null for a name that is not yet prepared
};

enum a_ppstat_type { kNamedStatement = 1, kCursorStatement = 2, kNumberedStatement = 3 };

// The program of a statement that names none: the input file.
a_ppprogram pp_program(Generator& g);

const a_statement_spec* pp_statement_spec(Generator& g, std::string_view name);
const a_statement_spec* pp_statement_spec(Generator& g, const a_hostvar_symbol& variable,
                                          const a_ppprogram& program);

// Whether the statement has a number; if not, `missing` is reported.
bool RequirePrepared(Generator& g, const a_statement_spec& statement,
                     an_error_string missing = ERROR_NOT_PREPPED);

// The three arguments by which a call names a statement.
struct StatementArguments {
  std::string_view owner;
  std::string_view program;
  std::string_view variable;
};
StatementArguments ArgumentsOf(Generator& g, const a_statement_spec& statement);

struct Preparation {
  a_string_spec text;
  uint32_t flags = 0;
  DescribeRequest describe;
  bool with_execute = false;
};
void pp_prepare(Generator& g, a_statement_spec statement, const Preparation& preparation);
void prepare_stmt(Generator& g, const a_statement_spec& statement, const Preparation& preparation,
                  a_ppstat_type type);

// The USING and INTO clauses of EXECUTE and PUT, in the order written. Either may be absent.
struct ClausePair {
  a_using_info first;
  a_using_info second;
};
// Whether they are not of the same kind, which is reported.
bool RequireDistinct(Generator& g, const ClausePair& clauses);

// `rows` is the ARRAY clause, which may be absent.
void pp_execute(Generator& g, const a_statement_spec& statement, const ClausePair& clauses,
                const a_string_spec& rows);
void pp_dropstmt(Generator& g, const a_statement_spec& statement);
void pp_describe(Generator& g, const a_statement_spec& statement, const DescribeRequest& request);
void pp_describe_cursor(Generator& g, const a_string_spec& cursor, const DescribeRequest& request);

}  // namespace admintool::esqlprep
