#include "phpextenv/values.h"

#include <extenvrt.h>
#include <sqldef.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "phpextenv/sapi.h"

namespace admintool::php {
namespace {

// The long values that the module has put in place of the runtime's own, by variable.
std::vector<void*> replacements;

int TypeOf(const sqlvar& variable) { return variable.sqltype & ~1; }

std::span<sqlvar> Variables(SQLDA& descriptor) {
  return {descriptor.sqlvar, static_cast<size_t>(std::max<int>(descriptor.sqln, 0))};
}

std::optional<int> TypeForLetter(char letter) {
  switch (letter) {
    case 'B':
      return DT_BIT;
    case 'D':
      return DT_DOUBLE;
    case 'I':
      return DT_INT;
    case 'S':
      return DT_LONGBINARY;
    default:
      return std::nullopt;
  }
}

SQLDA* BindArguments(std::string_view letters, size_t count, bool has_return) noexcept {
  if (count + has_return > letters.size() || count > std::numeric_limits<int>::max()) {
    return nullptr;
  }
  std::vector<int> types;
  for (const char letter : letters.substr(0, count + has_return)) {
    const std::optional<int> type = TypeForLetter(letter);
    if (!type) return nullptr;
    types.push_back(*type);
  }
  SQLDA* descriptor = nullptr;
  if (EeHandle == nullptr ||
      ee_get_args(EeHandle, &descriptor, static_cast<int>(count), has_return, types.data()) < 0) {
    return nullptr;
  }
  replacements.assign(types.size(), nullptr);
  return descriptor;
}

bool AppendValue(const sqlvar& variable, zval* array) {
  if (*variable.sqlind < 0) return add_next_index_null(array) == SUCCESS;
  const void* data = variable.sqldata;
  switch (TypeOf(variable)) {
    case DT_INT:
      return add_next_index_long(array, *static_cast<const int32_t*>(data)) == SUCCESS;
    case DT_DOUBLE:
      return add_next_index_double(array, *static_cast<const double*>(data)) == SUCCESS;
    case DT_BIT:
      return add_next_index_bool(array, *static_cast<const uint8_t*>(data) != 0) == SUCCESS;
    case DT_LONGBINARY: {
      const auto* value = static_cast<const an_ee_long_value*>(data);
      const auto* bytes = reinterpret_cast<const char*>(value + 1);
      return add_next_index_stringl(array, bytes, value->stored_len) == SUCCESS;
    }
    default:
      return false;
  }
}

// Converting can run PHP code, which could fetch the arguments again and so free the descriptor.
// Values are therefore converted first, into one of the host's plain types, and stored afterwards.
bool Convert(int type, zval* value, zval* plain) {
  switch (type) {
    case DT_INT: {
      // The host wraps a huge double, and wrapped it might seem to fit.
      const bool fits = Z_TYPE_P(value) != IS_DOUBLE || ZEND_DOUBLE_FITS_LONG(Z_DVAL_P(value));
      ZVAL_LONG(plain, zval_get_long(value));
      return fits && std::in_range<int32_t>(Z_LVAL_P(plain));
    }
    case DT_DOUBLE:
      ZVAL_DOUBLE(plain, zval_get_double(value));
      return true;
    case DT_BIT:
      ZVAL_BOOL(plain, zend_is_true(value));
      return true;
    case DT_LONGBINARY:
      ZVAL_STR(plain, zval_get_string(value));
      return EG(exception) == nullptr && std::in_range<uint32_t>(Z_STRLEN_P(plain));
    default:
      return false;
  }
}

bool StoreLongValue(sqlvar& variable, void*& replacement, const zend_string* text) {
  const auto length = static_cast<uint32_t>(ZSTR_LEN(text));
  auto* value = static_cast<an_ee_long_value*>(variable.sqldata);
  if (value == nullptr || value->array_len < length) {
    value = static_cast<an_ee_long_value*>(ee_malloc(sizeof *value + length));
    if (value == nullptr) return false;
    value->array_len = length;
    variable.sqldata = value;
    ee_free(std::exchange(replacement, value));
  }
  value->stored_len = value->untrunc_len = length;
  std::memcpy(value + 1, ZSTR_VAL(text), length);
  return true;
}

bool Store(size_t index, int type, const zval& plain) {
  SQLDA* descriptor = ee_get_descriptor(EeHandle);
  if (descriptor == nullptr || index >= Variables(*descriptor).size()) return false;
  sqlvar& variable = Variables(*descriptor)[index];
  if (TypeOf(variable) != type) return false;

  void* data = variable.sqldata;
  if (type == DT_INT) *static_cast<int32_t*>(data) = static_cast<int32_t>(Z_LVAL(plain));
  if (type == DT_DOUBLE) *static_cast<double*>(data) = Z_DVAL(plain);
  if (type == DT_BIT) *static_cast<uint8_t*>(data) = Z_TYPE(plain) == IS_TRUE;
  if (type == DT_LONGBINARY && !StoreLongValue(variable, replacements[index], Z_STR(plain))) {
    return false;
  }
  *variable.sqlind = 0;
  return true;
}

bool set_sql_value(size_t index, int type, zval* value) {
  zval plain;
  ZVAL_NULL(&plain);
  ZVAL_DEREF(value);
  const bool stored = Convert(type, value, &plain) && Store(index, type, plain);
  zval_ptr_dtor(&plain);
  return stored;
}

}  // namespace

void FetchArguments(std::string_view letters, zend_long count, bool has_return, zval* result) {
  const size_t wanted = std::max<zend_long>(count, 0);
  SQLDA* descriptor = BindArguments(letters, wanted, has_return && count >= 0);
  if (descriptor == nullptr) return;

  array_init(result);
  if (wanted == 0) return;
  add_next_index_null(result);
  const std::span<sqlvar> variables = Variables(*descriptor);
  for (const sqlvar& variable : variables.first(std::min(wanted, variables.size()))) {
    if (!AppendValue(variable, result)) return convert_to_null(result);
  }
}

std::optional<int> StoreOutput(const HashTable* values) {
  if (EeHandle == nullptr) return std::nullopt;
  for (size_t i = 0;; ++i) {
    SQLDA* descriptor = ee_get_descriptor(EeHandle);
    if (descriptor == nullptr) return std::nullopt;
    const std::span<sqlvar> variables = Variables(*descriptor);
    if (i >= variables.size()) break;

    const bool is_return_value =
        i + 1 == variables.size() && zend_hash_num_elements(values) <= variables.size();
    zval* value = zend_hash_index_find(values, is_return_value ? 0 : i + 1);
    if (value == nullptr || !set_sql_value(i, TypeOf(variables[i]), value)) return std::nullopt;
  }
  const int result = ee_set_output(EeHandle);
  return result >= 0 ? std::optional(result) : std::nullopt;
}

}  // namespace admintool::php
