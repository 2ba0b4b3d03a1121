#include "dbclient/descriptor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dbclient/host_variables.h"

namespace dbclient {
namespace {

using dbwire::Layout;

constexpr size_t kIdLength = sizeof(SQLDA::sqldaid);
constexpr char kOwningId[] = "SQLDA  O";
constexpr char kPlainId[] = "SQLDA  P";  // a program's own descriptors end in blanks

// Room for any number, date or time as text, and for a UUID.
constexpr a_sql_uint32 kScalarTextLength = 48;

bool HasId(const SQLDA& descriptor, const char* id) {
  return std::memcmp(descriptor.sqldaid, id, kIdLength) == 0;
}

size_t SizeWithoutIndicators(size_t count) {
  return sizeof(SQLDA) + (std::max<size_t>(count, 1) - 1) * sizeof(SQLDA_VARIABLE);
}

a_sql_len* Indicators(SQLDA& descriptor) {
  return reinterpret_cast<a_sql_len*>(reinterpret_cast<char*>(&descriptor) + descriptor.sqldabc);
}

uint16_t ShortTypeOf(dbwire::Content content) {
  if (content == dbwire::Content::kBinary) return DT_BINARY;
  return content == dbwire::Content::kText ? DT_VARCHAR : DT_NVARCHAR;
}

}  // namespace

SQLDA* NewDescriptor(unsigned count, bool owns_data) {
  if (count > INT16_MAX) return nullptr;
  const size_t size = SizeWithoutIndicators(count);
  auto* descriptor = static_cast<SQLDA*>(std::calloc(1, size + count * sizeof(a_sql_len)));
  if (descriptor == nullptr) return nullptr;
  std::memcpy(descriptor->sqldaid, owns_data ? kOwningId : kPlainId, kIdLength);
  descriptor->sqldabc = static_cast<a_sql_int32>(size);
  descriptor->sqln = descriptor->sqld = static_cast<short>(count);
  a_sql_len* indicator = Indicators(*descriptor);
  for (SQLDA_VARIABLE& variable : Variables(descriptor->sqlvar, count)) {
    variable.sqlind = indicator++;
  }
  return descriptor;
}

bool OwnsData(const SQLDA& descriptor) { return HasId(descriptor, kOwningId); }

bool AllocateData(SQLDA_VARIABLE& variable, bool keep_long_type) {
  dbwire::HostType host = dbwire::HostTypeOf(TypeOf(variable));
  if (host.layout == Layout::kLong && !keep_long_type) {
    variable.sqltype = ShortTypeOf(host.content) | (variable.sqltype & DT_NULLS_ALLOWED);
    host = dbwire::HostTypeOf(TypeOf(variable));
  }
  const a_sql_uint32 length = std::clamp(variable.sqllen, 0, INT32_MAX - SQL_LONG_HEADER_SIZE);
  size_t size = length + host.size;
  if (host.layout == Layout::kFixed) size = host.size;
  if (host.layout == Layout::kPacked) size = SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(length));

  variable.sqldata = std::calloc(1, size + 1);  // the DECL_ types have that spare byte too
  if (variable.sqldata == nullptr) return false;
  if (host.layout == Layout::kLong) {
    admintool::StoreLittle(variable.sqldata, length);
  } else if (host.layout != Layout::kPacked) {
    variable.sqllen = static_cast<a_sql_int32>(size);
  }
  return true;
}

void FreeData(SQLDA_VARIABLE& variable) { std::free(std::exchange(variable.sqldata, nullptr)); }

}  // namespace dbclient

using namespace dbclient;

void* DBAlloc(size_t size) { return std::malloc(std::max<size_t>(size, 1)); }
void* DBRealloc(void* memory, size_t size) {
  return std::realloc(memory, std::max<size_t>(size, 1));
}
void DBFree(void* memory) { std::free(memory); }

SQLDA* alloc_sqlda(unsigned count) { return NewDescriptor(count, false); }

SQLDA* fill_sqlda(SQLDA* descriptor) { return fill_sqlda_ex(descriptor, 0); }

SQLDA* fill_sqlda_ex(SQLDA* descriptor, unsigned flags) {
  if (descriptor == nullptr || descriptor->sqld < 0 || descriptor->sqld > descriptor->sqln) {
    return nullptr;
  }
  const bool has_indicators = HasId(*descriptor, kPlainId) || OwnsData(*descriptor);
  const Variables variables(descriptor->sqlvar, descriptor->sqld);
  for (size_t i = 0; i < variables.size(); ++i) {
    if (has_indicators && !variables[i].sqlind) variables[i].sqlind = Indicators(*descriptor) + i;
    if (OwnsData(*descriptor)) FreeData(variables[i]);
    if (!AllocateData(variables[i], (flags & FILL_KEEP_LONG_TYPES) != 0)) {
      std::ranges::for_each(variables.first(i), FreeData);
      return nullptr;
    }
  }
  return descriptor;
}

void free_sqlda(SQLDA* descriptor) { std::free(descriptor); }

void free_filled_sqlda(SQLDA* descriptor) {
  if (descriptor == nullptr) return;
  std::ranges::for_each(Variables(descriptor->sqlvar, descriptor->sqln), FreeData);
  free_sqlda(descriptor);
}

a_sql_uint32 sqlda_string_length(const SQLDA* descriptor, int index) {
  if (descriptor == nullptr || index < 0 || index >= descriptor->sqln) return 0;
  const SQLDA_VARIABLE* variables = descriptor->sqlvar;
  const SQLDA_VARIABLE& variable = variables[index];
  const dbwire::HostType host = dbwire::HostTypeOf(TypeOf(variable));
  const a_sql_uint32 length = std::max(variable.sqllen, 0);
  if (host.layout == Layout::kFixed) return kScalarTextLength;
  if (host.layout == Layout::kPacked) return SQL_DECIMAL_PRECISION(length) + sizeof "-0.";
  if (host.content == dbwire::Content::kBinary) return std::max(length + 1, kScalarTextLength);
  return length + 1;
}
