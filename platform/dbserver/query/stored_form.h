// How values look to SQLite. Each form sorts as its type does:
//
//   integers, bit          INTEGER
//   unsigned bigint        INTEGER with the top bit inverted
//   float, double          REAL
//   numeric                BLOB: a class byte, the exponent, the digits; inverted when negative
//   date, time, timestamp  INTEGER microseconds
//   timestamp with zone    TEXT of ten bytes, instant and zone, under a collation of the instant
//   char, nchar            TEXT under the database's collations, in whatever character set
//   binary, uuid, varbit   BLOB; a bit string as the characters '0' and '1'
//
// The form does not say which type it is of, so reading needs the type.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class TextRules;

// " COLLATE ..." for the families that need it, else empty.
std::string_view CollateClause(Family family);
// `text` outlives every use of `db`. Gives SQLite's result code.
int RegisterCollations(sqlite3* db, const TextRules& text);

// The stored form of a value that is an INTEGER to SQLite.
int64_t StoredInteger(const Value& value);

enum class Lifetime : uint8_t {
  kOutlivesStatement,  // the value stays as it is until the bindings are cleared
  kCopy,
};

// Gives SQLite's result code.
int BindValue(sqlite3_stmt* statement, int parameter, const Value& value, Lifetime lifetime);
// Binds each value to its parameter, from `first` on, as BindValue does with kOutlivesStatement,
// and stops at the first failure. The stored form of a numeric or a zoned timestamp is made in the
// room of its parameter (rooms[parameter - 1]), which stays as it is until the next binding, rather
// than copied by SQLite: a statement run for many rows keeps one set of rooms. A statement bound
// by several calls needs the rooms of all its parameters made before the first, since a room that
// moved would leave SQLite reading where it was.
int BindRow(sqlite3_stmt* statement, std::span<const Value> values, std::vector<std::string>& rooms,
            int first = 1);
void ReturnValue(sqlite3_context* context, const Value& value);
// Reuses the buffer of `value`.
void ReadValue(sqlite3_value* stored, const Type& type, Value& value);
// Gives a value of the type's family, or of any family for kUnknown, the form that ReadValue would
// give it back in after it was returned to SQLite: what one function of the translation passes to
// the next within one call.
void Restore(Value& value, const Type& type);

// How ReadValue reads a value that is not NULL. Most are taken as they are: kWord is
// sqlite3_value_int64, kBytes is StoredBytes.
enum class Reading : uint8_t { kWord, kBytes, kConverted };
Reading ReadingOf(Family family);
inline std::string_view StoredBytes(sqlite3_value* stored) {
  const void* bytes = sqlite3_value_blob(stored);
  return {static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_value_bytes(stored))};
}

class TableBytes;

// A column of a result, with how its values are read.
struct StoredColumn {
  Type type;
  Reading reading = ReadingOf(type.family());
  // For a long column that the result gives as the storage class of its values: the table that
  // holds the bytes, and the column of the result with the row id.
  TableBytes* pieces = nullptr;
  int row_id = -1;
};

}  // namespace dbserver
