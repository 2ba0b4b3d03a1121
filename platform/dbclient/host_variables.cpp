#include "dbclient/host_variables.h"

#include <algorithm>
#include <cstring>

#include "dbclient/context.h"
#include "dbclient/descriptor.h"

namespace dbclient {
namespace {

using admintool::LoadLittle;
using admintool::StoreLittle;
using dbwire::HostType;
using dbwire::HostTypeOf;
using dbwire::Layout;
using dbwire::ValueState;

// The length that the preprocessor gives a string whose size it cannot know.
constexpr a_sql_int32 kUnknownLength = INT16_MAX;

Status BadVariable(size_t index, std::string_view fault) {
  return Fail(Code::kBadHostVariable, "Host variable ", index + 1, ' ', fault, '.');
}

size_t LongField(const SQLDA_VARIABLE& variable, size_t offset) {
  return LoadLittle<a_sql_uint32>(static_cast<const char*>(variable.sqldata) + offset);
}

// The bytes of a value that the variable can take.
size_t RoomOf(const SQLDA_VARIABLE& variable, HostType host) {
  const size_t length = std::max(variable.sqllen, 0);
  const size_t room = length - std::min<size_t>(length, host.size);
  switch (host.layout) {
    case Layout::kFixed:
      return host.size;
    case Layout::kPacked:
      return SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(length));
    case Layout::kLong:
      return LongField(variable, offsetof(LONGVARCHAR, array_len));
    case Layout::kShort:
      return std::min<size_t>(room, UINT16_MAX);
    default:
      return room;
  }
}

// The bytes of a value that a variable can take, from the target that was listed for it.
size_t RoomOf(const dbwire::Target& target, HostType host) {
  return host.layout == Layout::kPacked ? SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(target.room))
                                        : target.room;
}

void StoreValue(SQLDA_VARIABLE& variable, HostType host, std::string_view bytes, uint32_t whole) {
  char* data = static_cast<char*>(variable.sqldata);
  const auto length = static_cast<a_sql_uint32>(bytes.size());
  switch (host.layout) {
    case Layout::kTerminated:
      std::memcpy(data, bytes.data(), length);
      data[length] = '\0';
      return;
    case Layout::kPadded:
      std::memcpy(data, bytes.data(), length);
      std::memset(data + length, ' ', variable.sqllen - length);
      return;
    case Layout::kShort:
      StoreLittle(data, static_cast<uint16_t>(length));
      break;
    case Layout::kLong:
      StoreLittle(data + offsetof(LONGVARCHAR, stored_len), length);
      StoreLittle(data + offsetof(LONGVARCHAR, untrunc_len), whole);
      break;
    default:
      // Most are numbers, copied inline.
      if (length == sizeof(uint32_t)) {
        std::memcpy(data, bytes.data(), sizeof(uint32_t));
      } else if (length == sizeof(uint64_t)) {
        std::memcpy(data, bytes.data(), sizeof(uint64_t));
      } else {
        std::memcpy(data, bytes.data(), length);
      }
      return;
  }
  std::memcpy(data + host.size, bytes.data(), length);
}

// Inline, since arrays of inputs measure a value for each row.
[[gnu::always_inline]] inline std::string_view ValueOf(const SQLDA_VARIABLE& variable,
                                                       HostType host) {
  const char* data = static_cast<const char*>(variable.sqldata);
  switch (host.layout) {
    case Layout::kFixed:  // the commonest, numbers
      return {data, host.size};
    case Layout::kTerminated: {
      const bool bounded = variable.sqllen > 0 && variable.sqllen < kUnknownLength &&
                           TypeOf(variable) != DT_VARIABLE;
      return {data, bounded ? strnlen(data, variable.sqllen) : std::strlen(data)};
    }
    case Layout::kPadded:
      return {data, strnlen(data, RoomOf(variable, host))};
    case Layout::kShort:
      return {data + host.size, LoadLittle<uint16_t>(data)};
    case Layout::kLong:
      return {data + host.size, LongField(variable, offsetof(LONGVARCHAR, stored_len))};
    case Layout::kPacked:
      return {data, static_cast<size_t>(
                        SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(std::max(variable.sqllen, 0))))};
    default:
      return {data, RoomOf(variable, host)};
  }
}

// A fixed value's copy, by its size, without a call.
void CopyFixed(uint8_t* to, const void* from, size_t size) {
  switch (size) {
    case 1:
      std::memcpy(to, from, 1);
      break;
    case 2:
      std::memcpy(to, from, 2);
      break;
    case 4:
      std::memcpy(to, from, 4);
      break;
    case 8:
      std::memcpy(to, from, 8);
      break;
    case 16:
      std::memcpy(to, from, 16);
      break;
    default:
      std::memcpy(to, from, size);
  }
}

// A value's copy; one of up to 32 bytes, as most are, without a call: two moves that may overlap
// cover it, and neither reaches past its ends.
void CopyValue(uint8_t* to, std::string_view value) {
  const char* from = value.data();
  const size_t size = value.size();
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + size - 16, from + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

bool IsNullInput(const SQLDA_VARIABLE& variable, Layout layout) {
  return (variable.sqlind != nullptr && *variable.sqlind < 0) ||
         (variable.sqldata == nullptr && layout == Layout::kTerminated);
}

}  // namespace

Result<Variables> VariablesOf(const SQLDA* descriptor) {
  if (descriptor == nullptr) return Variables();
  if (descriptor->sqld < 0 || descriptor->sqld > descriptor->sqln) {
    return Fail(Code::kDescriptorTooSmall, "The descriptor has room for ", descriptor->sqln,
                " variables, not ", descriptor->sqld, '.');
  }
  return Variables(const_cast<SQLDA*>(descriptor)->sqlvar, descriptor->sqld);
}

Result<Variables> OutputVariablesOf(SQLDA* descriptor) {
  const Variables variables = TRY(VariablesOf(descriptor));
  if (variables.empty() || !OwnsData(*descriptor)) return variables;
  for (SQLDA_VARIABLE& variable : variables) {
    if (variable.sqldata == nullptr && !AllocateData(variable, false)) return OutOfMemory();
  }
  return variables;
}

std::string_view ValueOf(const SQLDA_VARIABLE& variable) {
  return ValueOf(variable, HostTypeOf(TypeOf(variable)));
}

namespace {

// What usually follows the values in a request: the count of its targets, and a few of those.
constexpr size_t kRoomAfterInputs = 64;

// The values that are neither NULL nor of a fixed size, measured by the first pass for the second.
// The thread keeps the memory from one request to the next.
std::vector<std::string_view>& MeasuredValues() {
  thread_local std::vector<std::string_view> measured;
  measured.clear();
  return measured;
}

// Checks the variables and gives the bytes that their values take in a request.
Result<size_t> MeasureInputs(std::span<const SQLDA_VARIABLE> variables,
                             std::vector<std::string_view>& measured) {
  size_t size = sizeof(uint32_t) + variables.size() * sizeof(uint16_t);
  for (const SQLDA_VARIABLE& variable : variables) {
    const HostType host = HostTypeOf(TypeOf(variable));
    if (IsNullInput(variable, host.layout)) continue;
    const size_t index = &variable - variables.data();
    if (host.layout == Layout::kInvalid) return BadVariable(index, "has no valid type");
    if (variable.sqldata == nullptr) return BadVariable(index, "has no data");
    if (host.layout == Layout::kFixed) {
      size += host.size;
      continue;
    }
    measured.push_back(ValueOf(variable, host));
    size += (host.layout == Layout::kPacked ? sizeof(uint16_t) : sizeof(uint32_t)) +
            measured.back().size();
  }
  return size;
}

// Each value is its type, with NULLS_ALLOWED for a NULL and then nothing else; a decimal's
// length; the counted bytes, or the bytes alone for a fixed or packed layout. `at` has the room
// that MeasureInputs gave.
void PutInputs(uint8_t* at, std::span<const SQLDA_VARIABLE> variables,
               const std::vector<std::string_view>& measured) {
  const auto put = [&at](auto number) {
    StoreLittle(at, number);
    at += sizeof number;
  };
  put(static_cast<uint32_t>(variables.size()));
  const std::string_view* next = measured.data();
  for (const SQLDA_VARIABLE& variable : variables) {
    const uint16_t type = TypeOf(variable);
    const HostType host = HostTypeOf(type);
    if (IsNullInput(variable, host.layout)) {
      put(static_cast<uint16_t>(type | DT_NULLS_ALLOWED));
      continue;
    }
    put(type);
    if (host.layout == Layout::kFixed) {
      CopyFixed(at, variable.sqldata, host.size);
      at += host.size;
      continue;
    }
    const std::string_view value = *next++;
    if (host.layout == Layout::kPacked) {
      put(static_cast<uint16_t>(variable.sqllen));
    } else {
      put(static_cast<uint32_t>(value.size()));
    }
    CopyValue(at, value);
    at += value.size();
  }
}

}  // namespace

// The variables are checked and measured first, so that they are written straight into the
// request, which grows once to take them.
Status WriteInputs(ByteWriter& out, std::span<const SQLDA_VARIABLE> variables) {
  std::vector<std::string_view>& measured = MeasuredValues();
  const size_t size = TRY(MeasureInputs(variables, measured));
  PutInputs(out.Extend(size).data(), variables, measured);
  return {};
}

Status WriteInputs(ByteWriter& out, const SQLDA* descriptor) {
  return WriteInputs(out, TRY(VariablesOf(descriptor)));
}

Status WriteInputs(Exchange& exchange, const SQLDA* descriptor) {
  const Variables variables = TRY(VariablesOf(descriptor));
  std::vector<std::string_view>& measured = MeasuredValues();
  const size_t size = TRY(MeasureInputs(variables, measured));
  exchange.Reserve(size + kRoomAfterInputs);
  PutInputs(exchange.out().Extend(size).data(), variables, measured);
  return {};
}

Status ListTargets(Variables variables, std::vector<dbwire::Target>& targets) {
  targets.clear();
  for (const SQLDA_VARIABLE& variable : variables) {
    const uint16_t type = TypeOf(variable);
    const HostType host = HostTypeOf(type);
    if (host.layout == Layout::kInvalid) return BadVariable(targets.size(), "has no valid type");
    if (type == DT_VARIABLE) {
      targets.push_back({type});
      continue;
    }
    const bool is_sized = host.layout != Layout::kFixed && host.layout != Layout::kLong;
    if (variable.sqldata == nullptr || (is_sized && variable.sqllen < host.size)) {
      return BadVariable(targets.size(), "has no room for a value");
    }
    const size_t room = host.layout == Layout::kPacked ? variable.sqllen : RoomOf(variable, host);
    targets.push_back({type, static_cast<uint32_t>(room)});
  }
  return {};
}

void WriteTargets(ByteWriter& out, std::span<const dbwire::Target> targets) {
  out.Write(static_cast<uint32_t>(targets.size()));
  for (const dbwire::Target& target : targets) {
    out.Write(target.type);
    out.Write(target.room);
  }
}

Status WriteTargets(ByteWriter& out, Variables variables) {
  std::vector<dbwire::Target> targets;
  TRY(ListTargets(variables, targets));
  WriteTargets(out, targets);
  return {};
}

Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables) {
  std::vector<dbwire::Target> targets;
  TRY(ListTargets(variables, targets));
  return StoreRow(ca, in, variables, targets);
}

void ShapesOf(std::span<const dbwire::Target> targets, std::vector<TargetShape>& shapes) {
  shapes.resize(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    const HostType host = HostTypeOf(targets[i].type);
    shapes[i] = {host, RoomOf(targets[i], host), targets[i].type == DT_VARIABLE};
  }
}

namespace {

// The row is read to its end in any case, since others may follow it. Of the NULLs without an
// indicator, the last is the one reported. Inline, since a fetch stores its rows one after another.
[[gnu::always_inline]] inline Status StoreShapedRow(SQLCA& ca, ByteReader& in, Variables variables,
                                                    std::span<const TargetShape> shapes) {
  const size_t count = in.Read<uint16_t>();
  if (count > variables.size() || count > shapes.size()) return ProtocolError();
  size_t unindicated = 0;  // its number from 1, or 0 for none
  for (size_t i = 0; i < count; ++i) {
    SQLDA_VARIABLE& variable = variables[i];
    const auto state = static_cast<ValueState>(in.Read<uint8_t>());
    if (state == ValueState::kNull) {
      if (variable.sqlind != nullptr) {
        *variable.sqlind = -1;
      } else {
        unindicated = i + 1;
      }
      continue;
    }
    const std::string_view bytes = dbwire::ReadText(in);
    uint32_t whole = bytes.size();
    a_sql_len indicator = 0;
    if (state == ValueState::kCut) {
      whole = in.Read<uint32_t>();
      indicator = static_cast<a_sql_len>(std::min<uint32_t>(whole, INT16_MAX));
    }
    if (const TargetShape& shape = shapes[i]; !shape.is_variable) {
      if (bytes.size() > shape.room) return ProtocolError();
      StoreValue(variable, shape.host, bytes, whole);
    }
    if (state == ValueState::kCut) SetCode(ca, Code::kTruncated);
    if (variable.sqlind != nullptr) *variable.sqlind = indicator;
  }
  if (!in.ok()) return ProtocolError();
  if (unindicated == 0) return {};
  return Fail(Code::kNoIndicator, "Host variable ", unindicated,
              " has no indicator with which to show a NULL.");
}

}  // namespace

Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables,
                std::span<const dbwire::Target> targets) {
  thread_local std::vector<TargetShape> shapes;
  ShapesOf(targets, shapes);
  return StoreShapedRow(ca, in, variables, shapes);
}

Status StoreRow(SQLCA& ca, ByteReader& in, Variables variables,
                std::span<const TargetShape> shapes) {
  return StoreShapedRow(ca, in, variables, shapes);
}

// ListSameTargets, with what the shapes tell of the targets before: no room is read from a
// variable of theirs, and a connection variable needs no data.
Status StoreRows(SQLCA& ca, ByteReader& in, Variables variables, size_t width, Variables before,
                 std::span<const TargetShape> shapes, size_t& stored) {
  stored = 0;
  if (before.size() != width || shapes.size() != width) return {};
  for (const TargetShape& shape : shapes) {
    if (shape.host.layout == Layout::kLong) return {};
  }
  const auto same_targets = [&](Variables row) {
    for (size_t i = 0; i < width; ++i) {
      if (row[i].sqltype != before[i].sqltype || row[i].sqllen != before[i].sqllen ||
          (row[i].sqldata == nullptr && !shapes[i].is_variable)) {
        return ListSameTargets(before, row);
      }
    }
    return true;
  };
  for (size_t first = 0; first + width <= variables.size(); first += width) {
    const Variables row = variables.subspan(first, width);
    if (!same_targets(row)) break;
    TRY(StoreShapedRow(ca, in, row, shapes));
    before = row;
    ++stored;
  }
  return {};
}

Status SendForRow(SQLCA& ca, Exchange& exchange, SQLDA* output) {
  const Variables variables = TRY(OutputVariablesOf(output));
  std::vector<dbwire::Target> targets;  // none for a statement without output, as most are
  TRY(ListTargets(variables, targets));
  WriteTargets(exchange.out(), targets);
  Reply reply = TRY(exchange.Send());
  TRY(StoreRow(ca, reply.body, variables, targets));

  const auto warning = static_cast<Code>(ca.sqlcode);
  const int64_t row_count = reply.row_count;
  for (const SQLDA_VARIABLE& variable : variables) {
    if (TypeOf(variable) != DT_VARIABLE || variable.sqldata == nullptr) continue;
    Exchange assignment(ca, *TRY(CurrentConnection(ca)), Request::kOutputIntoVariable);
    assignment.out().Write(static_cast<uint32_t>(&variable - variables.data() + 1));
    dbwire::WriteText(assignment.out(), ValueOf(variable));
    TRY(assignment.Send().status());
    SetCode(ca, warning);
    SetRowCount(ca, row_count);
  }
  return {};
}

Status StoreDescription(ByteReader& in, SQLDA* descriptor) {
  if (descriptor == nullptr) return {};
  const uint32_t count = dbwire::ReadCount(in);
  if (!in.ok() || count > INT16_MAX) return ProtocolError();
  descriptor->sqld = static_cast<short>(count);

  const size_t stored = std::clamp<int>(descriptor->sqln, 0, descriptor->sqld);
  for (SQLDA_VARIABLE& variable : Variables(descriptor->sqlvar, stored)) {
    if (OwnsData(*descriptor)) FreeData(variable);
    variable.sqltype = in.Read<uint16_t>();
    variable.sqllen = in.Read<int32_t>();
    SQLNAME& name = variable.sqlname;
    name.length = static_cast<short>(dbwire::ReadText(in).copy(name.data, SQL_MAX_NAME_LENGTH));
    name.data[name.length] = '\0';
  }
  return in.ok() ? Status() : ProtocolError();
}

}  // namespace dbclient
