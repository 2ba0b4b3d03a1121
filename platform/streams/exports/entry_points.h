// Each plug-in exports the same functions, under names of its own.
#pragma once

#include <admintool/types.h>

#include "providers/flavor.h"
#include "providers/tls/tables.h"
#include "streams/e2ee_layer.h"
#include "streams/exports/export_layer.h"

#define EXPORT_TABLE(name, entries)                                                  \
  extern "C" ADMINTOOL_API admintool::a_qdci_result name(decltype(entries)* table) { \
    *table = entries;                                                                \
    return admintool::QDCI_OK;                                                       \
  }

#define EXPORT_TLS_PROVIDER(prefix)                                     \
  extern "C" ADMINTOOL_API admintool::a_qdci_version QDCIGetVersion() { \
    return admintool::kQdciVersion;                                     \
  }                                                                     \
  EXPORT_TABLE(prefix##EnvIface, providers::TlsEnvironmentTable())      \
  EXPORT_TABLE(prefix##StreamIface, providers::StreamTable())           \
  EXPORT_TABLE(prefix##StreamConnIface, providers::ConnectionTable())   \
  EXPORT_TABLE(prefix##ErrorIface, providers::ErrorTable())
