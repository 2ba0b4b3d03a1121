#include "streams/exports/export_layer.h"

EXPORT_LAYER(CreateZlibCompressionStream, admintool::CreateZlibCompressionStream)
