/*
 * Chooses the host domain into which a column's value is put, and the SQL type and length that
 * describe that host variable. A column's domain is looked up in `defaultDomainMap`, and the
 * result is the `host` that HostSqlType and HostSqlLength take. The three must agree: a new host
 * domain in the map needs a case in both switches, or it gets DT_NOTYPE and length 0.
 */
#include "sync/download/domain_map.h"

#include <sqldef.h>

namespace admintool::sync {

namespace {

constexpr DomainMap MakeDefaultMap() {
  DomainMap map{};
  // Filled first, so that a domain not listed below stays DOMAIN_ANY instead of taking the value
  // zero.
  map.fill(DOMAIN_ANY);
  for (const a_defined_domain same :
       {DOMAIN_S_SHORT, DOMAIN_S_LONG, DOMAIN_REAL, DOMAIN_DOUBLE, DOMAIN_TINY, DOMAIN_S_BIG,
        DOMAIN_LONG, DOMAIN_SHORT, DOMAIN_BIG, DOMAIN_BIT, DOMAIN_UUID}) {
    map[same] = same;
  }
  map[DOMAIN_NUMERIC] = map[DOMAIN_DECIMAL] = DOMAIN_NUMERIC;
  for (const a_defined_domain date :
       {DOMAIN_DATE, DOMAIN_TIMESTAMP, DOMAIN_TIME, DOMAIN_TIMESTAMP_STRUCT}) {
    map[date] = DOMAIN_TIMESTAMP_STRUCT;
  }
  for (const a_defined_domain text : {DOMAIN_STRING, DOMAIN_FIXCHAR, DOMAIN_VARCHAR,
                                      DOMAIN_VARBITSTRING, DOMAIN_NSTRING, DOMAIN_TIMESTAMP_ZONE}) {
    map[text] = DOMAIN_VARCHAR;
  }
  map[DOMAIN_NFIXCHAR] = map[DOMAIN_NVARCHAR] = DOMAIN_NVARCHAR;
  map[DOMAIN_BINARY] = map[DOMAIN_VARBINARY] = DOMAIN_BINARY;
  for (const a_defined_domain long_domain :
       {DOMAIN_LONGVARCHAR, DOMAIN_LONGBINARY, DOMAIN_ST_GEOMETRY, DOMAIN_LONGBITSTRING, DOMAIN_XML,
        DOMAIN_LONGNVARCHAR}) {
    // Long values are bound by the name of a connection variable, so the length for
    // DOMAIN_VARIABLE is that of a name, not of the value.
    map[long_domain] = DOMAIN_VARIABLE;
  }
  return map;
}

}  // namespace

const DomainMap defaultDomainMap = MakeDefaultMap();

uint16_t HostSqlType(a_defined_domain host) {
  switch (host) {
    case DOMAIN_S_SHORT:
      return DT_SMALLINT;
    case DOMAIN_S_LONG:
      return DT_INT;
    case DOMAIN_NUMERIC:
      return DT_DECIMAL;
    case DOMAIN_REAL:
      return DT_FLOAT;
    case DOMAIN_DOUBLE:
      return DT_DOUBLE;
    case DOMAIN_TIMESTAMP_STRUCT:
      return DT_TIMESTAMP_STRUCT;
    case DOMAIN_VARCHAR:
      return DT_VARCHAR;
    case DOMAIN_NVARCHAR:
      return DT_NVARCHAR;
    case DOMAIN_BINARY:
    // A UUID shares the binary type, but has a fixed length where DOMAIN_BINARY takes the column's
    // width.
    case DOMAIN_UUID:
      return DT_BINARY;
    case DOMAIN_VARIABLE:
      return DT_VARIABLE;
    case DOMAIN_TINY:
      return DT_TINYINT;
    case DOMAIN_S_BIG:
      return DT_BIGINT;
    case DOMAIN_LONG:
      return DT_UNSINT;
    case DOMAIN_SHORT:
      return DT_UNSSMALLINT;
    case DOMAIN_BIG:
      return DT_UNSBIGINT;
    case DOMAIN_BIT:
      return DT_BIT;
    default:
      return DT_NOTYPE;
  }
}

uint32_t HostSqlLength(a_defined_domain column, a_defined_domain host, uint32_t width,
                       uint16_t scale) {
  switch (host) {
    case DOMAIN_S_SHORT:
    case DOMAIN_SHORT:
      return 2;
    case DOMAIN_S_LONG:
    case DOMAIN_LONG:
    case DOMAIN_REAL:
      return 4;
    case DOMAIN_DOUBLE:
    case DOMAIN_S_BIG:
    case DOMAIN_BIG:
      return 8;
    case DOMAIN_TINY:
    case DOMAIN_BIT:
      return 1;
    case DOMAIN_NUMERIC:
      // Packs the scale into the high byte and the width into the low one: width 10 with scale 2
      // gives 2 * 256 + 10 = 522.
      return (scale & 0xFFU) * 256 + (width & 0xFFU);
    case DOMAIN_TIMESTAMP_STRUCT:
      return 16;
    case DOMAIN_UUID:
      return kRPUuidLength;
    case DOMAIN_VARIABLE:
      return kVariableNameLength;
    case DOMAIN_VARCHAR:
      // A timestamp with zone travels as text, so its length is that of the text form and the
      // column's width is not used.
      return column == DOMAIN_TIMESTAMP_ZONE ? kZoneTextLength : width;
    case DOMAIN_NVARCHAR:
    case DOMAIN_BINARY:
      return width;
    default:
      return 0;
  }
}

}  // namespace admintool::sync
