// The memory of descriptors and of their data areas.
#pragma once

#include <sqlda.h>

namespace dbclient {

// `count` entries, each with an indicator in the same block. Null without memory.
SQLDA* NewDescriptor(unsigned count, bool owns_data);

// Whether it came from alloc_descriptor.
bool OwnsData(const SQLDA& descriptor);

// Gives the variable a zeroed area for a value of `sqllen` bytes. False without memory.
bool AllocateData(SQLDA_VARIABLE& variable, bool keep_long_type);
void FreeData(SQLDA_VARIABLE& variable);

}  // namespace dbclient
