/*
 * Turns a table definition into the bytes of one table entry, and each column into text for the
 * verbose report. WriteTableSchema drives the rest: it writes the table fields, then walks the
 * column list and takes flags and size from ColumnFlags and ColumnDomainInfo. The size exists in
 * two forms, SizeText for people and ColumnDomainInfo for the server, which test the domain in the
 * same order and should change together. Nothing is kept between calls.
 */
#include "sync/protocol/senders/table_schema.h"

#include <iterator>
#include <string>

#include "sync/protocol/protocol_reports.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {
namespace {

constexpr const char* kDomainNames[] = {
    "any",
    "smallint",
    "integer",
    "numeric",
    "real",
    "double",
    "date",
    "char",
    "char",
    "varchar",
    "long varchar",
    "binary",
    "long binary",
    "timestamp",
    "time",
    "base100",
    "st_geometry",
    "timestamp",
    "variable",
    "tinyint",
    "bigint",
    "unsigned int",
    "unsigned smallint",
    "unsigned bigint",
    "bit",
    "java",
    "timestamp with time zone",
    "decimal",
    "varbinary",
    "uniqueidentifier",
    "varbit",
    "long varbit",
    "xml",
    "nchar",
    "nchar",
    "nvarchar",
    "long nvarchar",
    "rowtype",
    "array",
    "table",
    "record id",
    "bookmark",
    "internal",
};
// The domain id is the index into the table, so a new domain needs its name at its own position;
// this catches a wrong number of names but not a wrong order.
static_assert(std::size(kDomainNames) == LAST_DOMAIN);

const char* DomainName(uint16_t domain) {
  return domain < std::size(kDomainNames) ? kDomainNames[domain] : "unknown";
}

// The character test precedes the sized test so that a column counting characters shows its
// character width, as in "(20 char)", and not GetWidth. A numeric of width 10 and scale 2 gives
// "(10,2)"; a domain without a size gives no text.
std::string SizeText(const Column& column) {
  const uint16_t domain = column.GetDomainId();
  if (domain == DOMAIN_NUMERIC || domain == DOMAIN_DECIMAL) {
    return "(" + std::to_string(column.GetWidth()) + "," + std::to_string(column.GetScale()) + ")";
  }
  if (IsCharacterDomain(domain) && column.HasCharLenSemantics()) {
    return "(" + std::to_string(column.GetCharWidth()) + " char)";
  }
  if (IsSizedDomain(domain)) {
    return "(" + std::to_string(column.GetWidth()) + ")";
  }
  return "";
}

}  // namespace

// A nullable column with character length semantics gives 0x80 | 0x10 = 0x90.
uint8_t ColumnFlags(const Column& column) {
  return (column.IsNullable() ? kColumnNullable : 0) |
         (column.IsPrimary() ? kColumnPrimaryKey : 0) |
         (column.HasCharLenSemantics() ? kColumnCharLength : 0);
}

uint16_t ColumnDomainInfo(const Column& column) {
  const uint16_t domain = column.GetDomainId();
  if (domain == DOMAIN_NUMERIC || domain == DOMAIN_DECIMAL) {
    // Width 10 and scale 2 give 2 * 256 + 10 = 522.
    return static_cast<uint16_t>(column.GetScale() * 256 + (column.GetWidth() & 0xFF));
  }
  if (IsCharacterDomain(domain) && column.HasCharLenSemantics()) return column.GetCharWidth();
  if (IsSizedDomain(domain)) {
    return static_cast<uint16_t>(column.GetWidth());
  }
  return 0;
}

// A false return can come after some fields were already added, so the command cannot be reused
// for another try. `membership` must hold (subscription_count + 7) / 8 bytes.
bool WriteTableSchema(TVProtocolCommand& command, const Article& article, const uint8_t* membership,
                      uint16_t subscription_count, bool verbose) {
  const uint32_t count = article.GetColumnCnt();
  // The column count is tested first, so a table with more than 65535 columns fails before
  // anything is written.
  if (count > UINT16_MAX || !command.WriteSmallStr(article.GetTableName()) ||
      !command.WriteBitSet(subscription_count, membership) ||
      !command.WriteUint16(static_cast<uint16_t>(count))) {
    return false;
  }
  for (uint32_t index = 0; index < count; ++index) {
    const Column& column = article._columnList[index];
    if (verbose) {
      reports::ColumnSent(DomainName(column.GetDomainId()), column.GetName(), SizeText(column),
                          column.IsNullable(), column.IsPrimary());
    }
    if (!command.WriteSmallStr(column.GetName()) ||
        !command.WriteUint8(static_cast<uint8_t>(column.GetDomainId())) ||
        !command.WriteUint8(ColumnFlags(column)) ||
        !command.WriteUint16(ColumnDomainInfo(column))) {
      return false;
    }
  }
  return true;
}

}  // namespace admintool::sync
