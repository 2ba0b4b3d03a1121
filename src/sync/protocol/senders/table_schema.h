// How a synchronized table is described to the server in TVCMD_TABLES: its name, the
// subscriptions it belongs to, and per column the name, domain, flags and size.
#pragma once

#include <cstdint>

#include "sync/local/definitions/sync_info.h"
#include "sync/protocol/wire/command.h"

namespace admintool::sync {

inline constexpr uint8_t kColumnNullable = 0x80;
inline constexpr uint8_t kColumnPrimaryKey = 0x40;
inline constexpr uint8_t kColumnCharLength = 0x10;

uint8_t ColumnFlags(const Column& column);
// Scale * 256 + precision for exact numbers, the length of strings (in characters where the
// column counts them) and binaries, 0 for the rest.
uint16_t ColumnDomainInfo(const Column& column);

// `membership` holds one bit per subscription of the upload, least significant first. With
// `verbose`, each column is reported.
bool WriteTableSchema(TVProtocolCommand& command, const Article& article, const uint8_t* membership,
                      uint16_t subscription_count, bool verbose);

}  // namespace admintool::sync
