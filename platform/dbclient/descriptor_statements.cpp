// ALLOCATE, GET, SET and DEALLOCATE DESCRIPTOR.

#include <algorithm>
#include <cstring>

#include "dbclient/context.h"
#include "dbclient/descriptor.h"
#include "dbclient/host_variables.h"

namespace dbclient {
namespace {

using dbwire::HostType;
using dbwire::HostTypeOf;
using dbwire::Layout;

template <typename... Pieces>
Status Misuse(const Pieces&... pieces) {
  return Fail(static_cast<Code>(SQLC_BAD_DESCRIPTOR_INDEX), pieces...);
}

Status CheckAllocated(const SQLDA* descriptor) {
  return descriptor != nullptr ? Status() : Misuse("The descriptor is not allocated.");
}

Result<SQLDA_VARIABLE*> EntryOf(const SQLDA* descriptor, int number) {
  TRY(CheckAllocated(descriptor));
  if (number < 1 || number > descriptor->sqln)
    return Misuse("The descriptor has no entry ", number, '.');
  SQLDA_VARIABLE* variables = const_cast<SQLDA*>(descriptor)->sqlvar;
  return variables + number - 1;
}

Result<SQLDA_VARIABLE*> SettableEntryOf(SQLDA* descriptor, int number) {
  SQLDA_VARIABLE* entry = TRY(EntryOf(descriptor, number));
  if (OwnsData(*descriptor)) return entry;
  return Misuse("Only a descriptor from ALLOCATE DESCRIPTOR can be set.");
}

// One call of a statement that is several: what an earlier one reported may have to stay.
template <typename Body>
void CallForItem(SQLCA* ca, int clear_error, int clear_warning, Body body) {
  if (ca == nullptr || (ca->sqlcode < 0 && !clear_error)) return;
  const auto warning = static_cast<Code>(clear_warning ? SQLC_OK : std::max(ca->sqlcode, 0));
  Call(ca, body);
  if (ca->sqlcode == SQLC_OK) SetCode(*ca, warning);
}

bool IsNull(const SQLDA_VARIABLE& entry) { return entry.sqlind != nullptr && *entry.sqlind < 0; }

// An allocated area's `sqllen` includes its prefix or terminator.
int ValueLength(const SQLDA_VARIABLE& entry) {
  const HostType host = HostTypeOf(TypeOf(entry));
  if (host.layout == Layout::kPacked) return SQL_DECIMAL_PRECISION(entry.sqllen);
  const bool has_extra = host.layout == Layout::kShort || host.layout == Layout::kTerminated;
  return entry.sqllen - (has_extra && entry.sqldata != nullptr ? host.size : 0);
}

Result<int> GetField(const SQLDA_VARIABLE& entry, int field) {
  const bool is_decimal = TypeOf(entry) == DT_DECIMAL;
  switch (field) {
    case SQLDA_TYPE:
      return TypeOf(entry);
    case SQLDA_LENGTH:
      return ValueLength(entry);
    case SQLDA_RETURNED_LENGTH:
      return entry.sqldata == nullptr || IsNull(entry) ? 0 : ValueOf(entry).size();
    case SQLDA_PRECISION:
      return is_decimal ? SQL_DECIMAL_PRECISION(entry.sqllen) : 0;
    case SQLDA_SCALE:
      return is_decimal ? SQL_DECIMAL_SCALE(entry.sqllen) : 0;
    case SQLDA_NULLABLE:
      return entry.sqltype & DT_NULLS_ALLOWED;
    case SQLDA_INDICATOR:
      return entry.sqlind == nullptr ? 0 : *entry.sqlind;
    default:
      return Misuse("Descriptor item ", field, " cannot be read as a number.");
  }
}

Status SetField(SQLDA_VARIABLE& entry, int field, int value) {
  if (field == SQLDA_INDICATOR) {
    if (entry.sqlind == nullptr) return Misuse("The descriptor's entry has no indicator.");
    *entry.sqlind = static_cast<a_sql_len>(std::clamp<int>(value, INT16_MIN, INT16_MAX));
    return {};
  }
  const bool is_digits = field == SQLDA_PRECISION || field == SQLDA_SCALE;
  const bool is_valid = field == SQLDA_TYPE
                            ? HostTypeOf(value & DT_TYPE_MASK).layout != Layout::kInvalid
                            : is_digits || field == SQLDA_LENGTH;
  if (!is_valid || value < 0 || (is_digits && value > INT8_MAX)) {
    return Misuse("Descriptor item ", field, " cannot be set to ", value, '.');
  }
  // The data area no longer suits the entry.
  if (TypeOf(entry) != DT_DECIMAL) entry.sqllen = ValueLength(entry);
  FreeData(entry);
  if (field == SQLDA_TYPE) {
    entry.sqltype = static_cast<unsigned short>(value);
  } else if (field == SQLDA_PRECISION) {
    entry.sqllen = SQL_DECIMAL_LENGTH(value, SQL_DECIMAL_SCALE(entry.sqllen));
  } else if (field == SQLDA_SCALE) {
    entry.sqllen = SQL_DECIMAL_LENGTH(SQL_DECIMAL_PRECISION(entry.sqllen), value);
  } else {
    entry.sqllen = value;
  }
  return {};
}

SQLDA_VARIABLE HostVariable(int type, const void* data, size_t length) {
  return {.sqltype = static_cast<unsigned short>(type),
          .sqllen = static_cast<a_sql_int32>(length),
          .sqldata = const_cast<void*>(data)};
}

Status SetData(SQLDA_VARIABLE& entry, const SQLDA_VARIABLE& source) {
  const HostType host = HostTypeOf(TypeOf(source));
  if (host.layout == Layout::kInvalid || host.layout == Layout::kLong || !source.sqldata) {
    return Fail(Code::kBadHostVariable, "The host variable cannot be put into a descriptor.");
  }
  const std::string_view value = ValueOf(source);
  FreeData(entry);
  entry.sqltype = TypeOf(source) | (entry.sqltype & DT_NULLS_ALLOWED);
  entry.sqllen = source.sqllen;
  if (host.layout != Layout::kPacked) entry.sqllen = static_cast<a_sql_int32>(value.size());
  if (!AllocateData(entry, false)) return OutOfMemory();
  std::memcpy(entry.sqldata, source.sqldata,
              value.size() + (host.layout == Layout::kShort ? host.size : 0));
  return {};
}

Status GetData(SQLCA& ca, const SQLDA_VARIABLE& entry, SQLDA_VARIABLE target) {
  if (IsNull(entry)) return {};
  const HostType host = HostTypeOf(TypeOf(target));
  if (TypeOf(entry) == TypeOf(target) && host.layout == Layout::kFixed && entry.sqldata) {
    std::memcpy(target.sqldata, entry.sqldata, host.size);
    return {};
  }
  Exchange exchange(ca, *TRY(CurrentConnection(ca)), Request::kConvert);
  TRY(WriteInputs(exchange.out(), {&entry, 1}));
  TRY(WriteTargets(exchange.out(), {&target, 1}));
  Reply reply = TRY(exchange.Send());
  return StoreRow(ca, reply.body, {&target, 1});
}

Status GetName(SQLCA& ca, const SQLNAME& name, const SQLDA_VARIABLE& target) {
  const bool has_prefix = TypeOf(target) == DT_VARCHAR;
  const a_sql_int32 room = target.sqllen - (has_prefix ? SQL_SHORT_HEADER_SIZE : 1);
  if ((!has_prefix && TypeOf(target) != DT_STRING) || room < 0 || target.sqldata == nullptr) {
    return Fail(Code::kBadHostVariable, "The host variable cannot hold a name.");
  }
  const std::string_view whole(name.data, std::clamp<int>(name.length, 0, SQL_MAX_NAME_LENGTH));
  char* text = static_cast<char*>(target.sqldata) + (has_prefix ? SQL_SHORT_HEADER_SIZE : 0);
  const size_t length = whole.copy(text, room);
  text[length] = '\0';
  if (has_prefix) admintool::StoreLittle(target.sqldata, static_cast<uint16_t>(length));
  if (length < whole.size()) SetCode(ca, Code::kTruncated);
  return {};
}

}  // namespace
}  // namespace dbclient

using namespace dbclient;

SQLDA* alloc_descriptor(SQLCA* ca, int count) {
  SQLDA* descriptor = nullptr;
  Call(ca, [&] {
    if (count < 0 || count > INT16_MAX)
      return Misuse("A descriptor cannot have ", count, " entries.");
    descriptor = NewDescriptor(count, true);
    return descriptor != nullptr ? Status() : OutOfMemory();
  });
  return descriptor;
}

SQLDA* dealloc_descriptor(SQLCA* ca, SQLDA* descriptor) {
  Call(ca, [&] { return CheckAllocated(descriptor); });
  free_filled_sqlda(descriptor);
  return nullptr;
}

int get_descriptor_count(SQLCA* ca, const SQLDA* descriptor) {
  return Call(ca, [&] { return CheckAllocated(descriptor); }) ? descriptor->sqld : 0;
}

void set_descriptor_count(SQLCA* ca, SQLDA* descriptor, int count) {
  Call(ca, [&]() -> Status {
    TRY(count == 0 ? CheckAllocated(descriptor) : EntryOf(descriptor, count).status());
    descriptor->sqld = static_cast<short>(count);
    return {};
  });
}

int get_descriptor_field(SQLCA* ca, const SQLDA* descriptor, int number, int field, int clear_error,
                         int clear_warning) {
  int value = 0;
  CallForItem(ca, clear_error, clear_warning, [&]() -> Status {
    value = TRY(GetField(*TRY(EntryOf(descriptor, number)), field));
    return {};
  });
  return value;
}

void set_descriptor_field(SQLCA* ca, SQLDA* descriptor, int number, int field, int value,
                          int clear_error, int clear_warning) {
  CallForItem(ca, clear_error, clear_warning, [&]() -> Status {
    return SetField(*TRY(SettableEntryOf(descriptor, number)), field, value);
  });
}

void get_descriptor_data(SQLCA* ca, const SQLDA* descriptor, int number, int type, void* data,
                         size_t length, int clear_error, int clear_warning) {
  CallForItem(ca, clear_error, clear_warning, [&]() -> Status {
    return GetData(*ca, *TRY(EntryOf(descriptor, number)), HostVariable(type, data, length));
  });
}

void get_descriptor_name(SQLCA* ca, const SQLDA* descriptor, int number, int type, void* data,
                         size_t length, int clear_error, int clear_warning) {
  CallForItem(ca, clear_error, clear_warning, [&]() -> Status {
    const SQLDA_VARIABLE& entry = *TRY(EntryOf(descriptor, number));
    return GetName(*ca, entry.sqlname, HostVariable(type, data, length));
  });
}

void set_descriptor_data(SQLCA* ca, SQLDA* descriptor, int number, int type, const void* data,
                         size_t length, int clear_error, int clear_warning) {
  CallForItem(ca, clear_error, clear_warning, [&]() -> Status {
    SQLDA_VARIABLE& entry = *TRY(SettableEntryOf(descriptor, number));
    // As the statement's first item, the data comes without an indicator of its own.
    if (clear_error && entry.sqlind != nullptr) *entry.sqlind = 0;
    return SetData(entry, HostVariable(type, data, length));
  });
}

void check_descriptor_null_value(SQLCA* ca, const SQLDA* descriptor, int number) {
  CallForItem(ca, SQLDA_NOCLEAR, SQLDA_NOCLEAR, [&]() -> Status {
    if (!IsNull(*TRY(EntryOf(descriptor, number)))) return {};
    return Fail(Code::kNoIndicator, "The value is NULL, and its indicator was not asked for.");
  });
}
