// The statements that work on a cursor, which a literal or a host variable names. A literal name
// must have been declared earlier in the file.
#pragma once

#include <cstdint>

#include "esqlprep/codegen/prepared.h"
#include "esqlprep/scanner/statement_text.h"

namespace admintool::esqlprep {

struct CursorHead {
  a_string_spec name;
  uint32_t flags = 0;
};

void pp_declare_stmt(Generator& g, const CursorHead& cursor, const a_statement_spec& statement);
void pp_declare_select(Generator& g, const CursorHead& cursor, const StatementText& query);
void pp_declare_insert(Generator& g, const CursorHead& cursor, const StatementText& insert);

// The operands that stand for the snapshot isolation levels.
enum SnapshotLevel { kSnapshot = 4, kStatementSnapshot = 5, kReadOnlyStatementSnapshot = 6 };

struct OpenClauses {
  a_using_info input;
  uint32_t flags;
  a_string_spec isolation_level;
  a_string_spec block;
};
void pp_open(Generator& g, const a_string_spec& cursor, const OpenClauses& clauses);

struct FetchPosition {
  enum Orientation { kAbsolute = 1, kRelative = 2 };

  Orientation orientation;
  a_string_spec offset;
};
struct FetchClauses {
  a_using_info output;
  uint32_t flags;
  a_string_spec block;
  a_string_spec rows;
};
void pp_fetch(Generator& g, const a_string_spec& cursor, const FetchPosition& position,
              const FetchClauses& clauses);

void pp_close(Generator& g, const a_string_spec& cursor);
void pp_resume(Generator& g, const a_string_spec& cursor);
void pp_put(Generator& g, const a_string_spec& cursor, const ClausePair& clauses,
            const a_string_spec& rows);
void pp_update_cursor(Generator& g, const a_string_spec& cursor, const a_using_info& values);

void pp_delete_cursor(Generator& g, const a_string_spec& cursor, const OwnedName& table);

struct ValuePiece {
  a_string_spec column;
  a_string_spec offset;
  bool with_textptr;
};
void pp_getdata(Generator& g, const a_string_spec& cursor, const ValuePiece& piece,
                const a_using_info& output);
void pp_explain(Generator& g, const a_string_spec& cursor, const a_using_info& output);

}  // namespace admintool::esqlprep
