// Moves values between a program's variables and the frames of requests. The server does all
// converting; only the layouts are known here.
#pragma once

#include <span>
#include <vector>

#include "dbclient/common.h"
#include "dbwire/host_type.h"

namespace dbclient {

class Exchange;

using Variables = std::span<SQLDA_VARIABLE>;

inline uint16_t TypeOf(const SQLDA_VARIABLE& variable) { return variable.sqltype & DT_TYPE_MASK; }

// The entries in use; none for a null descriptor.
Result<Variables> VariablesOf(const SQLDA* descriptor);
// The same, after a descriptor that owns its data areas has got those that it lacked.
Result<Variables> OutputVariablesOf(SQLDA* descriptor);

// The value's own bytes, without prefix or terminator. The variable has a valid type and data.
std::string_view ValueOf(const SQLDA_VARIABLE& variable);

Status WriteInputs(ByteWriter& out, std::span<const SQLDA_VARIABLE> variables);
Status WriteInputs(ByteWriter& out, const SQLDA* descriptor);
// The same at the end of a request, which gets room besides for what usually follows the values.
Status WriteInputs(Exchange& exchange, const SQLDA* descriptor);

Status ListTargets(Variables variables, std::vector<dbwire::Target>& targets);
// True if `variables` give the very targets that `listed` have given: the same types and lengths,
// and no room to be read from a variable's data. Inline, since a fetch asks it for every row.
inline bool ListSameTargets(Variables listed, Variables variables) {
  if (listed.size() != variables.size()) return false;
  for (size_t i = 0; i < variables.size(); ++i) {
    const SQLDA_VARIABLE& before = listed[i];
    const SQLDA_VARIABLE& variable = variables[i];
    const uint16_t type = TypeOf(variable);
    if (type != TypeOf(before) || variable.sqllen != before.sqllen ||
        dbwire::HostTypeOf(type).layout == dbwire::Layout::kLong ||
        (variable.sqldata == nullptr && type != DT_VARIABLE)) {
      return false;
    }
  }
  return true;
}
void WriteTargets(ByteWriter& out, std::span<const dbwire::Target> targets);
Status WriteTargets(ByteWriter& out, Variables variables);

// Reads one row into the variables, of which it may need fewer than all. A value that had to be cut
// leaves its warning in the area.
Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables);
// The same with the targets that ListTargets gave for these variables.
Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables,
                std::span<const dbwire::Target> targets);

// What storing a value needs to know of its target, worked out once for many rows.
struct TargetShape {
  dbwire::HostType host;
  size_t room = 0;           // the most bytes of a value that the variable takes
  bool is_variable = false;  // a connection variable's name, which keeps no value here
};
void ShapesOf(std::span<const dbwire::Target> targets, std::vector<TargetShape>& shapes);
Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables,
                std::span<const TargetShape> shapes);
// Reads rows one after another as StoreRow does, the variables of each `width` after the last's,
// for as long as each row's variables give the very targets of the row before (ListSameTargets),
// beginning with `before`, the variables of the row that came last. `stored` counts the rows that
// were stored; on a failure it is the number of the row that failed.
Status StoreRows(SQLCA& ca, ByteReader& in, Variables variables, size_t width, Variables before,
                 std::span<const TargetShape> shapes, size_t& stored);

// Ends a request that may give one row.
Status SendForRow(SQLCA& ca, Exchange& exchange, SQLDA* output);

// Fills a descriptor from a description, as far as it has room.
Status StoreDescription(ByteReader& in, SQLDA* descriptor);

}  // namespace dbclient
